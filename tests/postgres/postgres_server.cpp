/*
 * Gives the database tests a PostgreSQL server by running a bash script and reading its output. A
 * test normally asks for a fresh database, which takes the process-wide shared server and creates
 * a new database on it. That server is either one already running for the whole test run, found
 * through an environment variable, or one started here. Only a server started here is removed
 * again by its destructor.
 */
#include "tests/postgres/postgres_server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/store/pg_connection.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; it is passed on so that the script sees the same
// environment.
extern char** environ;

namespace testing_support {
namespace {

const char* const Script = QUILLORA_SOURCE_DIR "/tests/support/postgres-server";

// Trailing newlines go first, or the last line would be empty: "a\nb\n" gives "b".
std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

// Returns the script's exit status, or -1 when it could not be run or did not exit normally. Its
// standard output and error arrive mixed in output.
int runPostgresServerScript(const std::string& command, const std::string& folder, std::string& output) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    output = "cannot make a pipe";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> args = {"bash", Script, command};
  if (!folder.empty()) args.push_back(folder);
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not change until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent's write end is closed by now; otherwise the read loop would never see the end of
  // the output.
  output.clear();
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (rc != 0) {
    output = "cannot run " + std::string(Script);
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& error) {
  std::string output;
  if (runPostgresServerScript("start", "", output) != 0) {
    error = "no PostgreSQL server for the tests: " + lastLine(output);
    return nullptr;
  }
  return std::unique_ptr<PostgresServer>(new PostgresServer(lastLine(output), true));
}

PostgresServer* PostgresServer::shared(std::string& error) {
  static std::mutex mutex;
  static std::unique_ptr<PostgresServer> server;
  // Remembers a failure, so later callers get the same message at once instead of another attempt.
  static std::string startError;
  std::lock_guard lock(mutex);
  if (!server && startError.empty()) {
    const char* record = std::getenv("QUILLORA_TEST_POSTGRES");
    if (record && *record) {
      std::string folder = readFile(record);
      while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' ')) folder.pop_back();
      struct stat st{};
      // PostgreSQL keeps this file in its data folder while it runs.
      if (folder.empty() || ::stat((folder + "/data/postmaster.pid").c_str(), &st) != 0)
        startError = "the test run's PostgreSQL server (named in " + std::string(record) +
                     ") is not running: did the postgres_server_start test fail?";
      else
        server.reset(new PostgresServer(folder, false));
    } else {
      server = start(startError);
    }
  }
  error = startError;
  return server.get();
}

PostgresServer::~PostgresServer() {
  if (!owned_) return;
  std::string ignored;
  runPostgresServerScript("remove", folder_, ignored);
}

std::string PostgresServer::url(const std::string& database) const {
  // The host part is left empty and the folder given as host, which makes the client connect
  // through the Unix socket there.
  return "postgresql:///" + database + "?host=" + folder_ + "&user=quillora";
}

std::string PostgresServer::createDatabase(std::string& error) {
  // Process 4711 creates t4711_1, then t4711_2, so parallel test processes do not collide.
  static std::atomic<int> counter{0};
  // Named from numbers only: the process and a count.
  const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  auto c = host::pg::Connection::open(url(), error);
  if (!c) return {};
  auto r = c->exec(("CREATE DATABASE " + name).c_str());
  if (!r.ok()) {
    error = "cannot create the test database " + name + ": " + r.error();
    return {};
  }
  return url(name);
}

bool PostgresServer::stop() {
  std::string output;
  return runPostgresServerScript("stop", folder_, output) == 0;
}

bool PostgresServer::crash() {
  std::string output;
  return runPostgresServerScript("crash", folder_, output) == 0;
}

bool PostgresServer::startAgain() {
  std::string output;
  return runPostgresServerScript("start", folder_, output) == 0;
}

std::string freshPostgresDatabase() {
  std::string error;
  PostgresServer* server = PostgresServer::shared(error);
  if (!server) {
    // This records a failure but does not end the test, so the caller must check for an empty URL.
    ADD_FAILURE() << error;
    return {};
  }
  std::string url = server->createDatabase(error);
  if (url.empty()) ADD_FAILURE() << error;
  return url;
}

}  // namespace testing_support
