// What `quillora-host serve` does before it serves: the data folder, the
// sample shop for a first start without configuration, the first
// accounts, and the platform pointed at the shop.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "host/serve/host_config.h"
#include "host/store/store.h"

namespace host {

// Creates `folder` and its missing parents; the folder itself owner-only
// (0700) when it is made here. Unusable when it exists and is no folder.
common::Status makeDataFolder(const std::string& folder);

// A login made at setting up, with its password (shown once).
struct FirstLogin {
  std::string login;
  std::string password;
  bool isOperator = false;
};

struct SampleShopSetup {
  HostConfig config;
  std::string configPath;          // the configuration written in the data folder
  std::vector<FirstLogin> logins;  // empty when the folder was set up before
};

// Sets up the sample shop in `dataFolder` when it holds no configuration
// yet: the shop's files from `sampleShopSource`, a configuration naming the
// plug-in module `modulePath`, and an operator and a caller account with
// random passwords. When the folder holds a configuration already, reads
// it instead (no new accounts, no passwords).
common::Status setUpSampleShop(const std::string& dataFolder, const std::string& sampleShopSource,
                               const std::string& modulePath, SampleShopSetup& setup);

// Points the platform layer at the configuration's Windows directory and
// drive folders.
void configurePlatform(const HostConfig& config);

// Adds an account with a random password; `password` receives it.
common::Status addAccountWithRandomPassword(Store& store, Account& account, std::string& password);

}  // namespace host
