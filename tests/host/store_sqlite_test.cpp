// What only the SQLite store does: the file it creates and the older
// databases it brings up to date.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "host/store/message_store.h"
#include "host/store/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SqliteStore, CreatesTheDatabaseForItsOwnerOnly) {
  testing_support::TempDir dir;
  common::Status status;
  auto store = host::openSqliteStore(dir.path("host.db"), status);
  ASSERT_TRUE(store) << status.message();
  struct stat st{};
  ASSERT_EQ(::stat(dir.path("host.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store->schemaVersion(), host::MessageStore::currentVersion());
  EXPECT_EQ(store->describe(), dir.path("host.db"));
}

TEST(SqliteStore, BringsAMessageBaseOfVersionOneUpToDateKeepingItsMail) {
  testing_support::TempDir dir;
  const std::string path = dir.path("host.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE messages (id INTEGER PRIMARY KEY, area TEXT NOT NULL, to_user INTEGER NOT NULL,"
                         " from_user INTEGER NOT NULL, posted_time INTEGER NOT NULL, subject BLOB NOT NULL,"
                         " body BLOB NOT NULL);"
                         "CREATE TABLE activity (id INTEGER PRIMARY KEY, node INTEGER NOT NULL, line BLOB NOT NULL);"
                         "INSERT INTO messages VALUES (1, 'mail', 7, 1, 5, 'Purchase Invoice', 'body');"
                         "INSERT INTO activity VALUES (1, 3, 'old line');"
                         "PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  common::Status status;
  auto store = host::openSqliteStore(path, status);
  ASSERT_TRUE(store) << status.message();
  EXPECT_EQ(store->schemaVersion(), host::MessageStore::currentVersion());
  const auto mail = store->messages(7);
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].subject, "Purchase Invoice");
  const auto activity = store->activity();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].hostName, "");
  host::Account a;
  a.login = "alice";
  a.user.number = 7;
  EXPECT_TRUE(store->addAccount(a, "h"));
}

TEST(SqliteStore, RefusesAFileThatIsNoDatabase) {
  testing_support::TempDir dir;
  dir.write("host.db", std::string(4096, 'x'));
  common::Status status;
  EXPECT_FALSE(host::openSqliteStore(dir.path("host.db"), status));
  EXPECT_EQ(status.kind(), common::Status::Kind::Unusable);
  EXPECT_NE(status.message().find(dir.path("host.db")), std::string::npos) << status.message();
}

}  // namespace
