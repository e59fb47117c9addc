// The message base: schema creation and migration, exact bytes, and the
// errors for files that cannot serve as the database.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "host/store/message_store.h"
#include "tests/support/temp_dir.h"

namespace {

using host::MessageStore;
using host::StoredMessage;
using testing_support::TempDir;

void exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(MessageStore, KeepsExactBytesAcrossReopening) {
  TempDir dir;
  const std::string path = dir.path("host.db");
  // CR LF, DEL, 0xAF, a zero byte and quotes that would end an SQL literal.
  const std::string body = std::string("line\r\n\x7f" "C$ \xaf\xaf\0after", 17) + "'); DROP TABLE messages; --";
  {
    std::string error;
    auto store = MessageStore::open(path, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->schemaVersion(), MessageStore::currentVersion());
    StoredMessage m;
    m.area = "mail";
    m.toUser = INT32_MIN;
    m.fromUser = 7;
    m.postedTime = 1064088570;
    m.subject = "cc: Purchase Invoice";
    m.body = body;
    ASSERT_TRUE(store->addMessage(m, error)) << error;
    ASSERT_TRUE(store->addActivity(3, ">>\x7f" "C!x\x7f" "C ", error)) << error;
    m.subject.clear();
    m.body.clear();
    ASSERT_TRUE(store->addMessage(m, error)) << error;
  }
  std::string error;
  auto store = MessageStore::open(path, error);
  ASSERT_TRUE(store) << error;
  const auto messages = store->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].area, "mail");
  EXPECT_EQ(messages[0].toUser, INT32_MIN);
  EXPECT_EQ(messages[0].fromUser, 7);
  EXPECT_EQ(messages[0].postedTime, 1064088570);
  EXPECT_EQ(messages[0].subject, "cc: Purchase Invoice");
  EXPECT_EQ(messages[0].body, body);
  EXPECT_EQ(messages[1].body, "");
  const auto activity = store->activity();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].node, 3);
  EXPECT_EQ(activity[0].line, ">>\x7f" "C!x\x7f" "C ");
}

TEST(MessageStore, StoresTextsAsBlobs) {
  TempDir dir;
  const std::string path = dir.path("host.db");
  std::string error;
  {
    auto store = MessageStore::open(path, error);
    ASSERT_TRUE(store) << error;
    StoredMessage m;
    m.area = "mail";
    m.subject = "s";
    m.body = "b";
    ASSERT_TRUE(store->addMessage(m, error));
    ASSERT_TRUE(store->addActivity(1, "a", error));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT typeof(subject), typeof(body), (SELECT typeof(line) FROM activity) FROM messages",
                               -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), "blob") << i;
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST(MessageStore, AddsItsTablesToAnExistingDatabase) {
  // A host database that already holds other tables, at version 0.
  TempDir dir;
  const std::string path = dir.path("host.db");
  exec(path, "CREATE TABLE users (number INTEGER PRIMARY KEY, name TEXT); INSERT INTO users VALUES (1, 'Sysop');");
  std::string error;
  auto store = MessageStore::open(path, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->schemaVersion(), MessageStore::currentVersion());
  EXPECT_TRUE(store->addActivity(1, "x", error)) << error;
}

TEST(MessageStore, RefusesWhatItCannotUse) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(MessageStore::open(dir.path("no-folder/host.db"), error));
  EXPECT_NE(error.find("cannot open the database"), std::string::npos) << error;

  dir.write("text.db", "QUILLORA.INI is no database, and this is longer than a page header would be......");
  EXPECT_FALSE(MessageStore::open(dir.path("text.db"), error));
  EXPECT_NE(error.find("not a database"), std::string::npos) << error;

  // A database from a later version is left alone rather than misread.
  exec(dir.path("newer.db"), "PRAGMA user_version = 99;");
  EXPECT_FALSE(MessageStore::open(dir.path("newer.db"), error));
  EXPECT_NE(error.find("schema version 99 is newer"), std::string::npos) << error;
}

}  // namespace
