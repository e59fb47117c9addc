// The floor of a card order: only the file and database writes that one
// order must make, as a process of its own, so that a whole order can be
// compared with it in the same run.
//
//   order_io_floor FOLDER
//
// Appends one record to each of the three order files (the sizes of the
// sample shop's card order: 683, 282 and 118 bytes), each opened, written
// in one write and closed, and stores the order desk's mail, the caller's
// copy and the activity line in the SQLite database FOLDER/host.db in one
// transaction (write-ahead log, full synchronous, checkpointed when the
// process closes the database, as the message base is), creating its
// tables on first use.
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

bool append(const std::string& path, std::size_t size) {
  const std::string record(size - 2, 'x');
  const std::string bytes = record + "\r\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool insert(sqlite3* db, const char* sql, std::size_t blobSize) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
  const std::string blob(blobSize, 'm');
  sqlite3_bind_blob(s, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  const bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_finalize(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: order_io_floor FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((folder + "/host.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    return 1;
  sqlite3_busy_timeout(db, 5000);
  bool ok = exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
            exec(db,
                 "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, body BLOB);"
                 "CREATE TABLE IF NOT EXISTS activity (id INTEGER PRIMARY KEY, line BLOB);") &&
            exec(db, "BEGIN IMMEDIATE") && insert(db, "INSERT INTO messages (body) VALUES (?1)", 900) &&
            insert(db, "INSERT INTO messages (body) VALUES (?1)", 900) &&
            insert(db, "INSERT INTO activity (line) VALUES (?1)", 70) && exec(db, "COMMIT");
  sqlite3_close(db);
  ok = ok && append(folder + "/CATALOG.VRB", 683) && append(folder + "/CATALOG.LND", 282) &&
       append(folder + "/ORDERS.CSV", 118);
  return ok ? 0 : 1;
}
