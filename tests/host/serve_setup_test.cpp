// serve's first start without configuration: the sample shop in a data
// folder of its own, owner-only, with two first logins whose passwords
// are shown once; a later start reads what the first one wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "host/serve/serve_setup.h"
#include "host/session/credentials.h"
#include "tests/host/cli_process.h"

namespace {

unsigned modeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(ServeSetup, AFirstStartSetsUpTheSampleShopWithAnOperatorAndACaller) {
  testing_support::TempDir dir;
  const std::string data = dir.path("nested/data");
  host::SampleShopSetup setup;
  ASSERT_TRUE(host::setUpSampleShop(data, cli_testing::sampleShopSource(), "/opt/libquillora.so", setup));

  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(data + "/quillora.db"), 0600u);
  EXPECT_EQ(modeOf(data + "/host.conf"), 0600u);
  EXPECT_TRUE(dir.exists("nested/data/sample-shop/QUILLORA.INI"));
  EXPECT_TRUE(dir.exists("nested/data/sample-shop/shop/CATALOG.DBF"));

  host::HostConfig written;
  ASSERT_TRUE(host::loadHostConfig(setup.configPath, written));
  EXPECT_EQ(written.windowsDir, data + "/sample-shop");
  EXPECT_EQ(written.drives.at('c'), data + "/sample-shop");
  ASSERT_EQ(written.plugins.size(), 1u);
  EXPECT_EQ(written.plugins[0].modulePath, "/opt/libquillora.so");

  ASSERT_EQ(setup.logins.size(), 2u);
  common::Status status;
  auto store = host::openStore(written.database, status);
  ASSERT_TRUE(store) << status.message();
  for (const host::FirstLogin& l : setup.logins) {
    auto account = store->findAccount(l.login);
    ASSERT_TRUE(account) << l.login;
    EXPECT_EQ(account->isOperator, l.isOperator);
    EXPECT_GE(l.password.size(), 16u);
    EXPECT_TRUE(host::passwordMatches(l.password, *store->passwordHash(l.login)));
  }
  EXPECT_NE(setup.logins[0].password, setup.logins[1].password);
  // Nothing of the password is in the files the setup wrote.
  for (const char* file : {"host.conf", "quillora.db"})
    for (const host::FirstLogin& l : setup.logins)
      EXPECT_EQ(testing_support::readFile(data + "/" + file).find(l.password), std::string::npos);

  // A second start uses the same folder and makes no new logins.
  host::SampleShopSetup again;
  ASSERT_TRUE(host::setUpSampleShop(data, cli_testing::sampleShopSource(), "/elsewhere.so", again));
  EXPECT_TRUE(again.logins.empty());
  EXPECT_EQ(again.config.plugins[0].modulePath, "/opt/libquillora.so");
  EXPECT_EQ(store->accounts().size(), 2u);
}

TEST(ServeSetup, RefusesADataFolderThatIsAFile) {
  testing_support::TempDir dir;
  dir.write("data", "x");
  EXPECT_EQ(host::makeDataFolder(dir.path("data")).kind(), common::Status::Kind::Unusable);
}

}  // namespace
