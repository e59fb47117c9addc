// The behaviour every host::Store must have, as one parameterised suite:
// each implementation instantiates StoreContract with a factory that opens
// a fresh, empty store.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "host/store/store.h"
#include "tests/support/temp_dir.h"

namespace store_contract {

struct StoreFactory {
  std::string name;  // for the test's name: letters and digits only
  // A fresh, empty store. `dir` is the test's own temporary folder.
  std::function<std::unique_ptr<host::Store>(const testing_support::TempDir& dir)> open;
};

class StoreContract : public ::testing::TestWithParam<StoreFactory> {
 protected:
  void SetUp() override {
    store_ = GetParam().open(dir_);
    ASSERT_TRUE(store_) << "the " << GetParam().name << " store did not open";
  }
  host::Store& store() { return *store_; }

  testing_support::TempDir dir_;
  std::unique_ptr<host::Store> store_;
};

// Shown by GoogleTest (and so in ctest's test names) instead of the bytes.
inline void PrintTo(const StoreFactory& factory, std::ostream* out) { *out << factory.name; }

inline std::string factoryName(const ::testing::TestParamInfo<StoreFactory>& info) { return info.param.name; }

}  // namespace store_contract
