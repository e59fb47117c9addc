// openStore: the store that a configuration's `database` names.
#include "host/store/sqlite_store.h"

namespace host {

std::unique_ptr<Store> openStore(const std::string& database, common::Status& status) {
  if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0) {
    status = common::Status::unusable("this build has no PostgreSQL store; use a database file");
    return nullptr;
  }
  return openSqliteStore(database, status);
}

}  // namespace host
