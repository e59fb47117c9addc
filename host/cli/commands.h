// The commands of quillora-host. Each takes the arguments after its name
// and returns the program's exit status: 0 done, 1 the work failed, 2 the
// command was used wrongly (bad arguments, a missing or unusable file).
#pragma once

#include <string>
#include <vector>

namespace host {

using Arguments = std::vector<std::string>;

int visitCommand(const Arguments& args);
int catalogCommand(const Arguments& args);
int usersCommand(const Arguments& args);
int serveCommand(const Arguments& args);
int mailCommand(const Arguments& args);
int ordersCommand(const Arguments& args);
int shopCommand(const Arguments& args);
int doorCommand(const Arguments& args);

extern const char* const VisitUsage;
extern const char* const CatalogUsage;
extern const char* const UsersUsage;
extern const char* const ServeUsage;
extern const char* const MailUsage;
extern const char* const OrdersUsage;
extern const char* const ShopUsage;
extern const char* const DoorUsage;

}  // namespace host
