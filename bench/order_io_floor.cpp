// The floor of a card order: only the file and database writes that one
// order must make, as a process of its own, so that a whole order can be
// compared with it in the same run.
//
//   order_io_floor FOLDER
//   order_io_floor FOLDER THREADS SECONDS
//
// Appends one record to each of the three order files (the sizes of the
// sample shop's card order: 683, 282 and 118 bytes) with the guarantees an
// order file has: opened without following a symlink, taken only when it
// is a regular file, written with one write under the file's advisory lock
// after reading the length it starts at, and closed. Stores the order
// desk's mail, the caller's copy and the activity line (the sample order's
// sizes) in the SQLite database FOLDER/host.db in one transaction, into
// tables with the message base's columns and index (write-ahead log, full
// synchronous, checkpointed when the process closes the database, as the
// message base is), creating them on first use; opening the database, it
// makes the checks a visit makes (see openBase). With THREADS and SECONDS,
// THREADS threads of one process each keep a connection open and place such
// orders one after another for SECONDS, and the orders per second are
// printed: the floor of a host that serves many callers in one process.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include <string>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool append(const std::string& path, std::size_t size) {
  const std::string record(size - 2, 'x');
  const std::string bytes = record + "\r\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0;
  ok = ok && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool insertMessage(sqlite3* db, int toUser, std::size_t subjectSize, std::size_t bodySize) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO messages (area, to_user, from_user, posted_time, subject, body) "
                         "VALUES ('mail', ?1, 1, 1076000000, ?2, ?3)",
                         -1, &s, nullptr) != SQLITE_OK)
    return false;
  const std::string subject(subjectSize, 's'), body(bodySize, 'm');
  sqlite3_bind_int(s, 1, toUser);
  sqlite3_bind_blob(s, 2, subject.data(), static_cast<int>(subject.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(s, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  const bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_finalize(s);
  return ok;
}

bool insertActivity(sqlite3* db, std::size_t lineSize) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO activity (node, line) VALUES (3, ?1)", -1, &s, nullptr) != SQLITE_OK)
    return false;
  const std::string line(lineSize, 'a');
  sqlite3_bind_blob(s, 1, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
  const bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_finalize(s);
  return ok;
}

// One order's writes on an open connection, in the order's own sequence:
// the order files when the order is confirmed, then the mails and the
// activity line, committed together.
bool placeOrder(sqlite3* db, const std::string& folder) {
  return append(folder + "/CATALOG.VRB", 683) && append(folder + "/CATALOG.LND", 282) &&
         append(folder + "/ORDERS.CSV", 118) && exec(db, "BEGIN IMMEDIATE") && insertMessage(db, 1, 16, 642) &&
         insertMessage(db, 7, 20, 510) && insertActivity(db, 68) && exec(db, "COMMIT");
}

// Opens the message base as a visit does: created owner-only when it is
// new, in write-ahead-log mode with its tables, its schema version read
// under the write lock (which proves the file writable before the order
// starts), and the spool of mails that an earlier visit could not store
// looked for (there is none).
sqlite3* openBase(const std::string& folder) {
  const std::string path = folder + "/host.db";
  const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (created >= 0) ::close(created);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 30000);
  const bool ready =
      exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
      exec(db,
           "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, area TEXT NOT NULL,"
           " to_user INTEGER NOT NULL, from_user INTEGER NOT NULL, posted_time INTEGER NOT NULL,"
           " subject BLOB NOT NULL, body BLOB NOT NULL);"
           "CREATE INDEX IF NOT EXISTS messages_to_user ON messages(to_user);"
           "CREATE TABLE IF NOT EXISTS activity (id INTEGER PRIMARY KEY, node INTEGER NOT NULL,"
           " line BLOB NOT NULL, host_name TEXT NOT NULL DEFAULT '');") &&
      exec(db, "BEGIN IMMEDIATE; PRAGMA user_version; COMMIT");
  if (!ready) {
    sqlite3_close(db);
    return nullptr;
  }
  const int spool = ::open((path + ".spool").c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (spool >= 0) ::close(spool);
  return db;
}

int manyCallers(const std::string& folder, int threads, int seconds) {
  if (sqlite3* db = openBase(folder)) sqlite3_close(db);  // the tables, before the clock runs
  std::atomic<int> placed{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      sqlite3* db = openBase(folder);
      if (db == nullptr) {
        ++failed;
        return;
      }
      while (!stop) {
        if (!placeOrder(db, folder)) {
          ++failed;
          break;
        }
        ++placed;
      }
      sqlite3_close(db);
    });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const int done = placed.load();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  for (auto& t : pool) t.join();
  std::printf("threads %d, %.1f s: %d orders, %.0f orders/s\n", threads, elapsed, done, done / elapsed);
  std::printf("FIG\tfloor\torders_per_s\t%.0f\n", done / elapsed);
  return failed.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return manyCallers(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc != 2) {
    std::fputs("usage: order_io_floor FOLDER [THREADS SECONDS]\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  sqlite3* db = openBase(folder);
  if (db == nullptr) return 1;
  const bool ok = placeOrder(db, folder);
  sqlite3_close(db);
  return ok ? 0 : 1;
}
