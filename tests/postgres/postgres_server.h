// A real PostgreSQL server for the tests, started in a temporary folder by
// tests/support/postgres-server and stopped (the folder removed) after.
//
// Most tests share one server per test run: ctest starts it before them
// and stops it after (the file QUILLORA_TEST_POSTGRES names its folder); a
// test program run by hand starts its own on first use. Every test gets a
// database of its own on it. Tests that stop, crash or restart the server
// start a private one.
//
// When no server can be started (PostgreSQL is not installed, say), the
// test fails and says why: these tests must run wherever the suite runs.
#pragma once

#include <memory>
#include <string>

namespace testing_support {

class PostgresServer {
 public:
  // Starts a server of its own in a new temporary folder; null with
  // `error` set when it cannot.
  static std::unique_ptr<PostgresServer> start(std::string& error);
  // The server the test run shares; null with `error` set when there is
  // none and none can be started.
  static PostgresServer* shared(std::string& error);

  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  const std::string& folder() const { return folder_; }
  // The connection string of `database` on this server.
  std::string url(const std::string& database = "postgres") const;
  // A new, empty database of a name no other test uses; its connection
  // string, or the empty text with `error` set.
  std::string createDatabase(std::string& error);

  // Fast shutdown, an immediate one (as in a crash: no checkpoint, every
  // connection cut), and starting again on the same data.
  bool stop();
  bool crash();
  bool startAgain();

 private:
  PostgresServer(std::string folder, bool owned) : folder_(std::move(folder)), owned_(owned) {}
  std::string folder_;
  bool owned_;  // removed with this object
};

// A fresh database on the shared server for the running test; adds a
// failure that says why and returns the empty text when there is none.
std::string freshPostgresDatabase();

// Runs tests/support/postgres-server with `arguments`; its exit status,
// and what it printed (its last line of errors when it failed).
int runPostgresServerScript(const std::string& command, const std::string& folder, std::string& output);

}  // namespace testing_support
