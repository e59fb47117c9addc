#include "host/store/message_store.h"

#include <sqlite3.h>

#include <utility>

namespace host {
namespace {

// The schema, one step per version: step i brings a database from version
// i to version i + 1. Steps are never edited once released; a change of
// schema is a new step at the end.
const char* const Migrations[] = {
    // Version 1: the message base and the activity log.
    "CREATE TABLE messages ("
    "  id INTEGER PRIMARY KEY,"
    "  area TEXT NOT NULL,"
    "  to_user INTEGER NOT NULL,"
    "  from_user INTEGER NOT NULL,"
    "  posted_time INTEGER NOT NULL,"
    "  subject BLOB NOT NULL,"
    "  body BLOB NOT NULL);"
    "CREATE INDEX messages_to_user ON messages(to_user);"
    "CREATE TABLE activity ("
    "  id INTEGER PRIMARY KEY,"
    "  node INTEGER NOT NULL,"
    "  line BLOB NOT NULL);",
    // Version 2: the multi-user host (accounts, sessions, node pool, who is
    // online, copies of order records) and the host that wrote each line.
    "ALTER TABLE activity ADD COLUMN host_name TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE accounts ("
    "  id INTEGER PRIMARY KEY,"
    "  login TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  user_number INTEGER NOT NULL UNIQUE,"
    "  first_name BLOB NOT NULL, middle_name BLOB NOT NULL, last_name BLOB NOT NULL,"
    "  address1 BLOB NOT NULL, address2 BLOB NOT NULL, city BLOB NOT NULL, state BLOB NOT NULL,"
    "  country BLOB NOT NULL, postal_code BLOB NOT NULL, home_phone BLOB NOT NULL, work_phone BLOB NOT NULL,"
    "  is_operator INTEGER NOT NULL,"
    "  password_hash TEXT NOT NULL);"
    "CREATE TABLE sessions ("
    "  token_hash TEXT PRIMARY KEY,"
    "  account_id INTEGER NOT NULL,"
    "  csrf_token TEXT NOT NULL,"
    "  created_at INTEGER NOT NULL,"
    "  last_seen_at INTEGER NOT NULL,"
    "  host_name TEXT NOT NULL);"
    "CREATE INDEX sessions_account ON sessions(account_id);"
    "CREATE TABLE nodes (node INTEGER PRIMARY KEY, host_name TEXT NOT NULL);"
    "CREATE TABLE online ("
    "  entry_key INTEGER PRIMARY KEY,"
    "  user_number INTEGER NOT NULL,"
    "  node INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  doing BLOB NOT NULL,"
    "  host_name TEXT NOT NULL,"
    "  since INTEGER NOT NULL);"
    "CREATE TABLE order_records ("
    "  id INTEGER PRIMARY KEY,"
    "  host_name TEXT NOT NULL,"
    "  file_name BLOB NOT NULL,"
    "  bytes BLOB NOT NULL,"
    "  stored_at INTEGER NOT NULL);",
};
constexpr int MigrationCount = static_cast<int>(sizeof Migrations / sizeof Migrations[0]);

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  sqlite3_stmt* get() { return stmt_; }

  void bindInt(int at, std::int64_t v) { sqlite3_bind_int64(stmt_, at, v); }
  void bindText(int at, std::string_view v) {
    sqlite3_bind_text(stmt_, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int at, std::string_view v) {
    // A zero-length blob still binds as a blob, not as NULL.
    if (v.empty())
      sqlite3_bind_zeroblob(stmt_, at, 0);
    else
      sqlite3_bind_blob(stmt_, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  std::int64_t columnInt(int at) { return sqlite3_column_int64(stmt_, at); }
  std::string columnBytes(int at) {
    const void* p = sqlite3_column_blob(stmt_, at);
    const int n = sqlite3_column_bytes(stmt_, at);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

std::string describe(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace

int MessageStore::currentVersion() { return MigrationCount; }

std::unique_ptr<MessageStore> MessageStore::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open the database " + path + ": " + describe(db);
    sqlite3_close(db);
    return nullptr;
  }
  // Several hosts (or callers of one host) may write at once.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<MessageStore> store(new MessageStore(db, path));
  std::string why;
  if (!store->migrate(why)) {
    error = "cannot use the database " + path + ": " + why;
    return nullptr;
  }
  return store;
}

MessageStore::~MessageStore() { sqlite3_close(db_); }

int MessageStore::schemaVersion() const {
  Statement s(db_, "PRAGMA user_version");
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
  return static_cast<int>(s.columnInt(0));
}

bool MessageStore::migrate(std::string& error) {
  // Reading the version is the first access to the file: a file that is no
  // database fails here.
  Statement v(db_, "PRAGMA user_version");
  if (!v.ok() || sqlite3_step(v.get()) != SQLITE_ROW) {
    error = describe(db_);
    return false;
  }
  int version = static_cast<int>(v.columnInt(0));
  if (version > MigrationCount) {
    error = "its schema version " + std::to_string(version) + " is newer than this program's (" +
            std::to_string(MigrationCount) + ")";
    return false;
  }
  while (version < MigrationCount) {
    // Each step and its version number are committed together, so an
    // interrupted migration leaves the previous version intact.
    const std::string step = std::string("BEGIN IMMEDIATE;") + Migrations[version] +
                             "PRAGMA user_version = " + std::to_string(version + 1) + ";COMMIT;";
    char* message = nullptr;
    if (sqlite3_exec(db_, step.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = "migration to schema version " + std::to_string(version + 1) + " failed: " +
              (message ? message : describe(db_));
      sqlite3_free(message);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    ++version;
  }
  return true;
}

bool MessageStore::addMessage(const StoredMessage& m, std::string& error) {
  Statement s(db_,
              "INSERT INTO messages (area, to_user, from_user, posted_time, subject, body) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!s.ok()) {
    error = describe(db_);
    return false;
  }
  s.bindText(1, m.area);
  s.bindInt(2, m.toUser);
  s.bindInt(3, m.fromUser);
  s.bindInt(4, m.postedTime);
  s.bindBlob(5, m.subject);
  s.bindBlob(6, m.body);
  if (sqlite3_step(s.get()) != SQLITE_DONE) {
    error = "cannot store the message in " + path_ + ": " + describe(db_);
    return false;
  }
  return true;
}

bool MessageStore::addActivity(std::uint16_t node, std::string_view line, std::string& error) {
  Statement s(db_, "INSERT INTO activity (node, line) VALUES (?1, ?2)");
  if (!s.ok()) {
    error = describe(db_);
    return false;
  }
  s.bindInt(1, node);
  s.bindBlob(2, line);
  if (sqlite3_step(s.get()) != SQLITE_DONE) {
    error = "cannot store the activity line in " + path_ + ": " + describe(db_);
    return false;
  }
  return true;
}

std::vector<StoredMessage> MessageStore::messages() const {
  std::vector<StoredMessage> out;
  Statement s(db_,
              "SELECT id, area, to_user, from_user, posted_time, subject, body FROM messages ORDER BY id");
  if (!s.ok()) return out;
  while (sqlite3_step(s.get()) == SQLITE_ROW) {
    StoredMessage m;
    m.id = s.columnInt(0);
    m.area = s.columnBytes(1);
    m.toUser = static_cast<std::int32_t>(s.columnInt(2));
    m.fromUser = static_cast<std::int32_t>(s.columnInt(3));
    m.postedTime = static_cast<std::int32_t>(s.columnInt(4));
    m.subject = s.columnBytes(5);
    m.body = s.columnBytes(6);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<StoredActivity> MessageStore::activity() const {
  std::vector<StoredActivity> out;
  Statement s(db_, "SELECT id, node, line FROM activity ORDER BY id");
  if (!s.ok()) return out;
  while (sqlite3_step(s.get()) == SQLITE_ROW) {
    StoredActivity a;
    a.id = s.columnInt(0);
    a.node = static_cast<std::uint16_t>(s.columnInt(1));
    a.line = s.columnBytes(2);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace host
