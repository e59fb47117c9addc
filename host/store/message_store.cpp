#include "host/store/message_store.h"
#include "host/store/sqlite_statement.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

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

using Statement = SqliteStatement;

std::string describe(sqlite3* db) { return db ? sqlite::api().errmsg(db) : "out of memory"; }

// Waits for another writer with growing pauses (1 ms doubling to 100 ms)
// until the store's wait limit has passed; SQLite calls it with the number
// of times it has already waited for this lock.
int waitForLock(void* limitMs, int count) {
  const long limit = *static_cast<const long*>(limitMs);
  long waited = 0;
  for (int i = 0; i < count && waited < limit; ++i) waited += std::min(100L, 1L << std::min(i, 7));
  if (waited >= limit) return 0;
  const long pause = std::min({100L, 1L << std::min(count, 7), limit - waited});
  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  return 1;
}

// Creates the file readable and writable by its owner only (it holds the
// callers' mail), unless it exists. SQLite gives its -wal and -shm files
// the database file's permissions.
void createPrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

int MessageStore::currentVersion() { return MigrationCount; }

std::unique_ptr<MessageStore> MessageStore::open(const std::string& path, common::Status& status) {
  return open(path, status, DefaultWait);
}

std::unique_ptr<MessageStore> MessageStore::open(const std::string& path, common::Status& status,
                                                 std::chrono::milliseconds wait) {
  return openWith(path, status, wait, false);
}

std::unique_ptr<MessageStore> MessageStore::openInMemory(common::Status& status) {
  // Made on first use: a visit that writes nothing (a caller who only
  // looks) costs no database and no schema work.
  std::unique_ptr<MessageStore> store(new MessageStore(nullptr, ":memory:"));
  store->madeOnFirstUse_ = true;
  status = common::Status::ok();
  return store;
}

bool MessageStore::made() {
  if (db_ == nullptr && madeOnFirstUse_ && openError_.empty()) {
    common::Status status;
    if (std::unique_ptr<MessageStore> store = openWith(path_, status, DefaultWait, true)) {
      std::swap(db_, store->db_);
      waitLimitMs_ = store->waitLimitMs_;
      sqlite::api().busy_handler(db_, waitForLock, &waitLimitMs_);
    } else {
      openError_ = status.message();
    }
  }
  return db_ != nullptr;
}

std::unique_ptr<MessageStore> MessageStore::openWith(const std::string& path, common::Status& status,
                                                     std::chrono::milliseconds wait, bool inMemory) {
  std::string unavailable;
  if (sqlite::load(unavailable) == nullptr) {
    status = common::Status::unusable("cannot open the database " + path + ": " + unavailable);
    return nullptr;
  }
  if (!inMemory) createPrivate(path);
  sqlite3* db = nullptr;
  const int rc = sqlite::api().open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    status = common::Status::unusable("cannot open the database " + path + ": " + describe(db));
    sqlite::api().close(db);
    return nullptr;
  }
  std::unique_ptr<MessageStore> store(new MessageStore(db, path));
  // Many visits (of one host or several) write at once: each waits its
  // turn, with growing pauses, well past a few seconds.
  store->waitLimitMs_ = static_cast<long>(wait.count());
  sqlite::api().busy_handler(db, waitForLock, &store->waitLimitMs_);
  // SQLite opens a file it may not write read-only without a word; such a
  // message base would lose every mail, so it is refused here.
  if (sqlite::api().db_readonly(db, "main") == 1) {
    status = common::Status::unusable("cannot use the database " + path + ": it is not writable");
    return nullptr;
  }
  std::string why;
  if (!store->useWriteAheadLog(why) || !store->migrate(why)) {
    status = common::Status::unusable("cannot use the database " + path + ": " + why);
    return nullptr;
  }
  status = common::Status::ok();
  return store;
}

bool MessageStore::useWriteAheadLog(std::string& error) {
  // Readers and one writer go on side by side, and a commit is short. The
  // switch itself needs the database to itself for a moment, so it is
  // tried again while others hold it, up to the wait limit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs_);
  for (int attempt = 0;; ++attempt) {
    Statement s(db_, "PRAGMA journal_mode = WAL");
    const int rc = s.step();
    if (rc == SQLITE_ROW) return true;
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= until) {
      error = describe(db_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, 1 << std::min(attempt, 7))));
  }
}

MessageStore::~MessageStore() {
  if (db_ == nullptr) return;  // the in-memory store never made: SQLite was never needed
  // A step left open is not kept: only commitStep makes it durable.
  if (inStep_) sqlite::api().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite::api().close(db_);
}

int MessageStore::schemaVersion() const {
  // The in-memory store not made yet: the version it is made at.
  if (db_ == nullptr) return madeOnFirstUse_ && openError_.empty() ? MigrationCount : -1;
  Statement s(db_, "PRAGMA user_version");
  if (!s.ok() || s.step() != SQLITE_ROW) return -1;
  return static_cast<int>(s.columnInt(0));
}

bool MessageStore::migrate(std::string& error) {
  // The version is read and raised inside one write transaction, so that
  // visits starting together on a new database do not both create the
  // tables; taking the write lock first also proves the file writable
  // before a visit starts.
  char* message = nullptr;
  if (sqlite::api().exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : describe(db_);
    sqlite::api().free(message);
    if (sqlite::api().errcode(db_) == SQLITE_READONLY) error = "it is not writable (" + error + ")";
    return false;
  }
  auto fail = [this, &error](std::string why) {
    error = std::move(why);
    sqlite::api().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  // Reading the version is the first read of the file: a file that is no
  // database fails here.
  int version = 0;
  {
    Statement v(db_, "PRAGMA user_version");
    if (!v.ok() || v.step() != SQLITE_ROW) return fail(describe(db_));
    version = static_cast<int>(v.columnInt(0));
  }
  if (version > MigrationCount)
    return fail("its schema version " + std::to_string(version) + " is newer than this program's (" +
                std::to_string(MigrationCount) + ")");
  for (; version < MigrationCount; ++version) {
    const std::string step =
        std::string(Migrations[version]) + "PRAGMA user_version = " + std::to_string(version + 1) + ";";
    if (sqlite::api().exec(db_, step.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string why = "migration to schema version " + std::to_string(version + 1) + " failed: " +
                        (message ? message : describe(db_));
      sqlite::api().free(message);
      return fail(std::move(why));
    }
  }
  // All steps and the version number are committed together, so an
  // interrupted migration leaves the previous version intact.
  if (sqlite::api().exec(db_, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = std::string("cannot commit the schema: ") + (message ? message : describe(db_));
    sqlite::api().free(message);
    return fail(std::move(why));
  }
  return true;
}

common::Status MessageStore::beginStep() {
  if (inStep_) return common::Status::ok();
  if (!made()) return common::Status::failed(openError_);
  char* message = nullptr;
  if (sqlite::api().exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = "cannot write to " + path_ + ": " + (message ? message : describe(db_));
    sqlite::api().free(message);
    return common::Status::failed(std::move(why));
  }
  inStep_ = true;
  return common::Status::ok();
}

common::Status MessageStore::commitStep() {
  if (!inStep_) return common::Status::ok();
  inStep_ = false;
  char* message = nullptr;
  if (sqlite::api().exec(db_, "COMMIT", nullptr, nullptr, &message) == SQLITE_OK) return common::Status::ok();
  std::string why = "cannot commit to " + path_ + ": " + (message ? message : describe(db_));
  sqlite::api().free(message);
  if (sqlite::api().get_autocommit(db_) == 0) sqlite::api().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return common::Status::failed(std::move(why));
}

common::Status MessageStore::addMessage(const StoredMessage& m) {
  if (!made()) return common::Status::failed(openError_);
  Statement s(db_,
              "INSERT INTO messages (area, to_user, from_user, posted_time, subject, body) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!s.ok()) return common::Status::failed("cannot store the message in " + path_ + ": " + describe(db_));
  s.bindText(1, m.area);
  s.bindInt(2, m.toUser);
  s.bindInt(3, m.fromUser);
  s.bindInt(4, m.postedTime);
  s.bindBlob(5, m.subject);
  s.bindBlob(6, m.body);
  if (s.step() != SQLITE_DONE)
    return common::Status::failed("cannot store the message in " + path_ + ": " + describe(db_));
  return common::Status::ok();
}

common::Status MessageStore::addActivity(std::uint16_t node, std::string_view line) {
  if (!made()) return common::Status::failed(openError_);
  Statement s(db_, "INSERT INTO activity (node, line) VALUES (?1, ?2)");
  if (!s.ok()) return common::Status::failed("cannot store the activity line in " + path_ + ": " + describe(db_));
  s.bindInt(1, node);
  s.bindBlob(2, line);
  if (s.step() != SQLITE_DONE)
    return common::Status::failed("cannot store the activity line in " + path_ + ": " + describe(db_));
  return common::Status::ok();
}

std::vector<StoredMessage> MessageStore::messages() const {
  std::vector<StoredMessage> out;
  if (db_ == nullptr) return out;  // the in-memory store, nothing written yet
  Statement s(db_,
              "SELECT id, area, to_user, from_user, posted_time, subject, body FROM messages ORDER BY id");
  if (!s.ok()) return out;
  while (s.step() == SQLITE_ROW) {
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
  if (db_ == nullptr) return out;  // the in-memory store, nothing written yet
  Statement s(db_, "SELECT id, node, line FROM activity ORDER BY id");
  if (!s.ok()) return out;
  while (s.step() == SQLITE_ROW) {
    StoredActivity a;
    a.id = s.columnInt(0);
    a.node = static_cast<std::uint16_t>(s.columnInt(1));
    a.line = s.columnBytes(2);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace host
