// The store contract, run on the PostgreSQL store: each case on a new
// database of the test run's server.
#include "host/store/postgres_store.h"
#include "tests/host/store_contract.h"
#include "tests/postgres/postgres_server.h"

namespace store_contract {
namespace {

// Runs the shared StoreContract cases against PostgreSQL. The factory asks for a fresh database on
// the shared server, opens a store on its connection string and hands the store over; the
// temporary folder it is passed goes unused, since the data lives in the server.
INSTANTIATE_TEST_SUITE_P(Postgres, StoreContract,
                         ::testing::Values(StoreFactory{"Postgres",
                                                        [](const testing_support::TempDir&) {
                                                          std::unique_ptr<host::Store> store;
                                                          const std::string url =
                                                              testing_support::freshPostgresDatabase();
                                                          // Still null here; freshPostgresDatabase has already
                                                          // added the failure that says why.
                                                          if (url.empty()) return store;
                                                          common::Status status;
                                                          store = host::openPostgresStore(url, status);
                                                          // EXPECT, since a fatal ASSERT cannot return from a
                                                          // lambda that returns a value.
                                                          EXPECT_TRUE(store) << status.message();
                                                          return store;
                                                        }}),
                         factoryName);

}  // namespace
}  // namespace store_contract
