// The host's message base and activity log, kept in one SQLite database.
//
// Tables (created on first use; the schema version is PRAGMA user_version
// and every later change is a new entry of the migration list, so an older
// database is brought up to date instead of being refused):
//   messages  id INTEGER PRIMARY KEY, area TEXT, to_user INTEGER,
//             from_user INTEGER, posted_time INTEGER (host date value),
//             subject BLOB, body BLOB (the exact bytes, code page 1252)
//   activity  id INTEGER PRIMARY KEY, node INTEGER, line BLOB (exact bytes)
//
// Every statement takes its values as bound parameters. A store is used
// from one thread at a time; separate stores (and processes) may share one
// file: it is kept in write-ahead-log mode, each write is its own short
// transaction, and a writer waits for another with growing pauses up to a
// limit (DefaultWait unless given). The file is created 0600.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "host/store/store.h"

struct sqlite3;

namespace host {

class MessageStore {
 public:
  // The schema version this build writes.
  static int currentVersion();

  // Opens the database at `path`, creating it (and its tables) when it does
  // not exist and migrating an older schema. On failure returns null and
  // sets `status` (Unusable) to one line naming the file and the reason (it
  // cannot be opened, is not a database, or was written by a newer
  // version).
  // A database that cannot be written (a read-only file or folder, another
  // writer holding it past the wait limit) is refused the same way, so no
  // visit starts whose mail could not be kept.
  static std::unique_ptr<MessageStore> open(const std::string& path, common::Status& status);
  static std::unique_ptr<MessageStore> open(const std::string& path, common::Status& status,
                                            std::chrono::milliseconds wait);
  static constexpr std::chrono::milliseconds DefaultWait{30000};
  // A database that is thrown away after one visit (nobody reads it
  // again): the same tables, kept in memory only, and made on first use.
  // Should it not be made then (no memory), that use fails with the reason.
  static std::unique_ptr<MessageStore> openInMemory(common::Status& status);
  ~MessageStore();
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  // Each fails (Failed, naming the file) when the row cannot be stored.
  common::Status addMessage(const StoredMessage& message);
  common::Status addActivity(std::uint16_t node, std::string_view line);

  // The writes of one step of a visit in one transaction: beginStep takes
  // the write lock (waiting as every write does), the writes that follow
  // go into it, and commitStep makes them durable together, with one sync
  // instead of one a write. Each fails (Failed, naming the file) when it
  // cannot; a failed commit is rolled back and nothing of the step is
  // kept. Without beginStep every write is its own transaction.
  common::Status beginStep();
  common::Status commitStep();
  bool inStep() const { return inStep_; }

  // Everything stored, in the order it was stored.
  std::vector<StoredMessage> messages() const;
  std::vector<StoredActivity> activity() const;

  int schemaVersion() const;
  const std::string& path() const { return path_; }

 private:
  MessageStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  static std::unique_ptr<MessageStore> openWith(const std::string& path, common::Status& status,
                                                std::chrono::milliseconds wait, bool inMemory);
  bool useWriteAheadLog(std::string& error);
  bool migrate(std::string& error);
  // Makes the in-memory store's database on its first write; false when
  // there is none (openError_ says why).
  bool made();

  sqlite3* db_;
  std::string path_;
  bool madeOnFirstUse_ = false;
  std::string openError_;
  long waitLimitMs_ = 0;  // how long a write waits for another writer
  bool inStep_ = false;
};

}  // namespace host
