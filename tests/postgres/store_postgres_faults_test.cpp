// The PostgreSQL store when its server goes away: calls fail at once with
// Unavailable ("try again") instead of hanging or passing for "not found",
// and the same store works again when the server is back, without being
// opened again: its pool, its listener and its hosts' locks come back.
//
// Each test has a server of its own, since it stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/store/postgres_store.h"
#include "tests/postgres/postgres_server.h"

namespace {

using common::Status;
using host::Store;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PostgresFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = testing_support::PostgresServer::start(error);
    ASSERT_TRUE(server_) << error;
    url_ = server_->createDatabase(error);
    ASSERT_FALSE(url_.empty()) << error;
  }
  std::unique_ptr<Store> open(host::PostgresStoreOptions options = {}) {
    Status status;
    auto store = host::openPostgresStore(url_, status, options);
    EXPECT_TRUE(store) << status.message();
    return store;
  }
  // Repeats `attempt` until it is true, for a few seconds at most.
  static bool eventually(const std::function<bool()>& attempt) {
    const auto until = Clock::now() + 15s;
    while (Clock::now() < until) {
      if (attempt()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::unique_ptr<testing_support::PostgresServer> server_;
  std::string url_;
};

TEST_F(PostgresFaults, WhileTheServerIsDownCallsSayTryAgainAndWorkWhenItIsBack) {
  auto store = open();
  ASSERT_TRUE(store);
  host::Account a;
  a.login = "alice";
  a.user.number = 7;
  ASSERT_TRUE(store->addAccount(a, "hash"));
  ASSERT_TRUE(store->available());

  ASSERT_TRUE(server_->stop());
  const auto before = Clock::now();
  const Status down = store->available();
  EXPECT_EQ(down.kind(), Status::Kind::Unavailable);
  EXPECT_NE(down.message().find("try again"), std::string::npos) << down.message();
  host::StoredMessage m{0, "mail", 7, 1, 100, "Invoice", "body"};
  EXPECT_EQ(store->addMessage(m).kind(), Status::Kind::Unavailable);
  EXPECT_EQ(store->addActivity(1, "line", "host-1").kind(), Status::Kind::Unavailable);
  // A lookup finds nothing, and available() tells that from a wrong login.
  EXPECT_FALSE(store->passwordHash("alice"));
  EXPECT_LT(Clock::now() - before, 3s) << "calls wait for a server that is not there";

  Status status;
  EXPECT_FALSE(host::openPostgresStore(url_, status));
  EXPECT_EQ(status.kind(), Status::Kind::Unavailable);

  ASSERT_TRUE(server_->startAgain());
  EXPECT_TRUE(eventually([&] { return store->available().isOk(); }));
  EXPECT_EQ(store->passwordHash("alice"), "hash");
  ASSERT_TRUE(store->addMessage(m));
  EXPECT_EQ(store->messages().size(), 1u);
}

TEST_F(PostgresFaults, AfterACrashTheListenerAndTheHostsLocksComeBack) {
  host::PostgresStoreOptions quick;
  quick.restartGrace = 3000ms;  // room for a slow machine to reconnect
  quick.reapInterval = 100ms;
  auto one = open(quick);
  auto two = open(quick);
  ASSERT_TRUE(one && two);
  ASSERT_EQ(one->takeNode("host-1", 2), 1);
  ASSERT_TRUE(one->setOnline({11, 7, 1, "Alice", "main menu", "host-1", 100}));

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Store::Change> heard;
  one->watch([&](const Store::Change& c) {
    std::lock_guard lock(mutex);
    heard.push_back(c);
    arrived.notify_all();
  });

  ASSERT_TRUE(server_->crash());
  ASSERT_TRUE(server_->startAgain());
  ASSERT_TRUE(eventually([&] { return two->available().isOk() && one->available().isOk(); }));
  // Well past the grace: host 1 took its lock again, so its node and its
  // caller stay where they are.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(two->takeNode("host-2", 2), 2);
  EXPECT_EQ(two->takeNode("host-2", 2), std::nullopt);
  ASSERT_EQ(two->online().size(), 1u);

  // And host 1 hears host 2 again.
  ASSERT_TRUE(eventually([&] { return two->setOnline({21, 8, 2, "Bob", "main menu", "host-2", 101}).isOk(); }));
  std::unique_lock lock(mutex);
  EXPECT_TRUE(arrived.wait_for(lock, 10s, [&] {
    for (const auto& c : heard)
      if (c.kind == Store::Change::Kind::Online && c.entryKey == 21) return true;
    return false;
  }));
}

TEST_F(PostgresFaults, AHostKilledWithSigkillGivesBackItsNodesAndNothingElse) {
  // The other host is a child process, killed while it holds nodes, an
  // online entry, and has stored mail and order records.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    Status status;
    auto store = host::openPostgresStore(url_, status);
    bool ok = store && store->takeNode("host-2", 4) && store->takeNode("host-2", 4) &&
              store->setOnline({21, 8, 1, "Bob", "Sales Order Form", "host-2", 100}).isOk();
    for (int i = 0; ok && i < 5; ++i) {
      host::StoredMessage m{0, "mail", 8, 1, 100 + i, "Purchase Invoice", "order " + std::to_string(i)};
      host::StoredOrderRecord r{0, "host-2", "ORDERS.TXT", "record " + std::to_string(i) + "\r\n", 100};
      ok = store->addMessage(m).isOk() && store->addOrderRecord(r).isOk();
    }
    const char c = ok ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = ::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  // The child goes whatever this test finds.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, 'y');

  host::PostgresStoreOptions quick;
  quick.restartGrace = 0ms;
  quick.reapInterval = 100ms;
  auto survivor = open(quick);
  ASSERT_TRUE(survivor);
  EXPECT_EQ(survivor->takeNode("host-1", 4), 3);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ::waitpid(child, nullptr, 0);
  reaper.pid = 0;

  EXPECT_TRUE(eventually([&] { return survivor->online().empty(); }));
  EXPECT_EQ(survivor->takeNode("host-1", 4), 1);
  EXPECT_EQ(survivor->takeNode("host-1", 4), 2);
  EXPECT_EQ(survivor->takeNode("host-1", 4), 4);
  // What the killed host stored stays, once each.
  const auto mail = survivor->messages();
  ASSERT_EQ(mail.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mail[static_cast<std::size_t>(i)].body, "order " + std::to_string(i));
  EXPECT_EQ(survivor->orderRecords().size(), 5u);
}

}  // namespace
