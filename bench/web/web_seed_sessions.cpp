// Puts N callers with logged-in sessions into a host's SQLite store, for the
// web host's benchmarks: accounts bench1..benchN (one shared password hash,
// so that seeding takes seconds, not an Argon2 hash each) and one session
// each whose cookie token is "bench-token-I" and CSRF token "bench-csrf-I".
// The host takes such sessions up at their first request.
//
//   web_seed_sessions DATABASE N
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host/session/credentials.h"
#include "host/store/sqlite_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_seed_sessions DATABASE N\n");
    return 2;
  }
  const int n = std::atoi(argv[2]);
  common::Status status;
  auto store = host::openSqliteStore(argv[1], status);
  if (!store) {
    std::fprintf(stderr, "web_seed_sessions: %s\n", status.message().c_str());
    return 1;
  }
  std::string hash;
  if (!host::hashPassword("bench-password", hash)) return 1;
  const std::int64_t now = std::time(nullptr);
  for (int i = 1; i <= n; ++i) {
    host::Account a;
    a.login = "bench" + std::to_string(i);
    a.user.number = static_cast<std::uint32_t>(10000 + i);
    a.user.firstName = "Bench";
    a.user.lastName = "Caller " + std::to_string(i);
    a.user.address1 = "1 Water Street";
    a.user.city = "Halifax";
    a.user.state = "NS";
    a.user.postalCode = "B3J 1S5";
    a.user.homePhone = "902-555-0100";
    if (common::Status s = store->addAccount(a, hash); !s) {
      std::fprintf(stderr, "web_seed_sessions: %s\n", s.message().c_str());
      return 1;
    }
    host::SessionRecord r;
    r.tokenHash = host::sha256Hex("bench-token-" + std::to_string(i));
    r.accountId = a.id;
    r.csrfToken = "bench-csrf-" + std::to_string(i);
    r.createdAt = r.lastSeenAt = now;
    r.hostName = "seed";
    if (common::Status s = store->addSession(r); !s) {
      std::fprintf(stderr, "web_seed_sessions: %s\n", s.message().c_str());
      return 1;
    }
  }
  std::printf("seeded %d callers\n", n);
  return 0;
}
