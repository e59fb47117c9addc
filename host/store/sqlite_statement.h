// A prepared SQLite statement that is finalized when it goes out of scope,
// with the few binders and readers the stores use. Texts from the plug-in
// are bound and read as blobs, so their exact bytes come back.
#pragma once

#include "host/store/sqlite_library.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql) { rc_ = sqlite::api().prepare_v2(db, sql, -1, &stmt_, nullptr); }
  // A statement its owner keeps prepared between uses: when this goes out
  // of scope it is reset and its bindings cleared, not finalized.
  struct Kept {};
  SqliteStatement(sqlite3_stmt* kept, Kept) : stmt_(kept), rc_(SQLITE_OK), kept_(true) {}
  ~SqliteStatement() {
    if (!kept_) {
      sqlite::api().finalize(stmt_);
    } else {
      sqlite::api().reset(stmt_);
      sqlite::api().clear_bindings(stmt_);
    }
  }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return ok() ? sqlite::api().step(stmt_) : rc_; }

  SqliteStatement& bindInt(int at, std::int64_t v) {
    sqlite::api().bind_int64(stmt_, at, v);
    return *this;
  }
  SqliteStatement& bindText(int at, std::string_view v) {
    sqlite::api().bind_text(stmt_, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  SqliteStatement& bindBlob(int at, std::string_view v) {
    // A zero-length blob still binds as a blob, not as NULL.
    if (v.empty())
      sqlite::api().bind_zeroblob(stmt_, at, 0);
    else
      sqlite::api().bind_blob(stmt_, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  std::int64_t columnInt(int at) { return sqlite::api().column_int64(stmt_, at); }
  std::string columnBytes(int at) {
    const void* p = sqlite::api().column_blob(stmt_, at);
    const int n = sqlite::api().column_bytes(stmt_, at);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
  bool kept_ = false;
};

}  // namespace host
