// The SQLite store: host::Store on one database file, the same file and
// schema as the message base (MessageStore creates and migrates it).
//
// One connection, used under a mutex, so every method may be called from
// any thread. Several processes may share the file (SQLite's own locking,
// with a busy timeout); a single host is what it is made for.
#pragma once

#include <memory>
#include <string>

#include "host/store/store.h"

namespace host {

// Opens (creating 0600 when missing) the database file at `path`.
std::unique_ptr<Store> openSqliteStore(const std::string& path, common::Status& status);

}  // namespace host
