// Where the tests of the session core, the web pages and the web server
// start: the sample shop copied into a temporary folder, the platform set
// up on it, and an empty SQLite store beside it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/status.h"
#include "host/store/sqlite_store.h"
#include "tests/host/cli_process.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class SampleBoardTest : public ::testing::Test {
 protected:
  // A fixture that builds on this calls it first and stops on a failure
  // (HasFatalFailure).
  void SetUp() override {
    shop_ = dir_.path("shop-root");
    cli_testing::copySampleShop(shop_);
    scope_ = std::make_unique<PlatformScope>(shop_);
    common::Status status;
    store_ = host::openSqliteStore(dir_.path("host.db"), status);
    ASSERT_TRUE(store_) << status.message();
  }

  TempDir dir_;
  std::string shop_;
  std::unique_ptr<PlatformScope> scope_;
  std::unique_ptr<host::Store> store_;
};

}  // namespace testing_support
