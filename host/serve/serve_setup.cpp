#include "host/serve/serve_setup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/session/credentials.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using common::Status;

Status writePrivateFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Status::unusable("cannot write " + path + ": " + std::strerror(errno));
  out << text;
  out.close();
  if (!out) return Status::failed("cannot write " + path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  return Status::ok();
}

}  // namespace

Status addAccountWithRandomPassword(Store& store, Account& account, std::string& password) {
  password = randomPassword();
  std::string hash;
  if (Status s = hashPassword(password, hash); !s) return s;
  return store.addAccount(account, hash);
}

Status setUpSampleShop(const std::string& dataFolder, const std::string& sampleShopSource,
                       const std::string& modulePath, SampleShopSetup& setup) {
  setup.configPath = dataFolder + "/host.conf";
  std::error_code ec;
  if (fs::exists(setup.configPath, ec)) return loadHostConfig(setup.configPath, setup.config);

  if (!fs::is_directory(sampleShopSource, ec))
    return Status::notFound("the sample shop is not at " + sampleShopSource);
  if (Status s = makeDataFolder(dataFolder); !s) return s;
  const std::string shop = dataFolder + "/sample-shop";
  fs::copy(sampleShopSource, shop, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return Status::unusable("cannot copy the sample shop to " + shop + ": " + ec.message());

  HostConfig& c = setup.config;
  c.hostName = "sample-shop";
  c.dataFolder = dataFolder;
  c.windowsDir = shop;
  c.drives['c'] = shop;
  c.database = dataFolder + "/quillora.db";
  c.plugins.push_back(PluginEntry{"Product listings", modulePath, "CATALOG"});
  c.sourcePath = setup.configPath;

  common::Status status;
  std::unique_ptr<Store> store = openStore(c.database, status);
  if (!store) return status;
  Account op;
  op.login = "operator";
  op.isOperator = true;
  op.user.number = 1;
  op.user.firstName = "Shop";
  op.user.lastName = "Operator";
  Account caller;
  caller.login = "caller";
  caller.user.number = 7;
  caller.user.firstName = "Marguerite";
  caller.user.middleName = "A.";
  caller.user.lastName = "Doucet";
  caller.user.address1 = "12 Chebucto Road";
  caller.user.city = "Halifax";
  caller.user.state = "NS";
  caller.user.country = "Canada";
  caller.user.postalCode = "B3L 1J4";
  caller.user.homePhone = "902-555-0142";
  caller.user.workPhone = "902-555-0199";
  for (Account* a : {&op, &caller}) {
    FirstLogin login{a->login, {}, a->isOperator};
    if (Status s = addAccountWithRandomPassword(*store, *a, login.password); !s) return s;
    setup.logins.push_back(std::move(login));
  }
  // Written last: a folder with a configuration is a folder set up whole.
  return writePrivateFile(setup.configPath, formatHostConfig(c));
}

}  // namespace host
