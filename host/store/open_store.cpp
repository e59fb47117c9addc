// openStore: the store that a configuration's `database` names.
#include "host/store/sqlite_store.h"
#ifdef QUILLORA_HAVE_POSTGRES_STORE
#include "host/store/postgres_store.h"
#endif

namespace host {

std::unique_ptr<Store> openStore(const std::string& database, common::Status& status) {
  if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0) {
#ifdef QUILLORA_HAVE_POSTGRES_STORE
    return openPostgresStore(database, status);
#else
    status = common::Status::unusable("this build has no PostgreSQL store; use a database file");
    return nullptr;
#endif
  }
  return openSqliteStore(database, status);
}

}  // namespace host
