// Several hosts on one PostgreSQL database, each with a store of its own:
// node numbers unique across them, one online list, each host told of the
// others' changes, and a host that is gone giving back what it held.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/session/other_hosts.h"
#include "host/store/postgres_schema.h"
#include "host/store/postgres_store.h"
#include "tests/postgres/postgres_server.h"

namespace {

using common::Status;
using host::Store;
using namespace std::chrono_literals;

// What a store's watcher heard, for a test to wait on.
class Heard {
 public:
  void attach(Store& store) {
    store.watch([this](const Store::Change& c) {
      std::lock_guard lock(mutex_);
      changes_.push_back(c);
      arrived_.notify_all();
    });
  }
  // Waits (a few seconds at most) for a change that `match` accepts.
  bool waitFor(const std::function<bool(const Store::Change&)>& match) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] {
      for (const auto& c : changes_)
        if (match(c)) return true;
      return false;
    });
  }
  std::vector<Store::Change> all() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Store::Change> changes_;
};

class PostgresHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = testing_support::freshPostgresDatabase();
    ASSERT_FALSE(url_.empty());
  }
  std::unique_ptr<Store> open(host::PostgresStoreOptions options = {}) {
    Status status;
    auto store = host::openPostgresStore(url_, status, options);
    EXPECT_TRUE(store) << status.message();
    return store;
  }
  // Gives hosts that are gone back at once: the test server has only just
  // started.
  static host::PostgresStoreOptions quickReaping() {
    host::PostgresStoreOptions o;
    o.restartGrace = 0ms;
    o.reapInterval = 100ms;
    return o;
  }
  std::string url_;
};

TEST_F(PostgresHosts, TheSchemaIsCreatedOnceAndANewerOneIsRefused) {
  auto first = open();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->schemaVersion(), host::pg::schemaVersion());
  EXPECT_NE(first->describe().find("PostgreSQL database t"), std::string::npos) << first->describe();
  host::StoredMessage m{0, "mail", 7, 1, 100, "kept", "body"};
  ASSERT_TRUE(first->addMessage(m));

  // A second host on the same database finds the schema and the data.
  auto second = open();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->messages().size(), 1u);
  EXPECT_EQ(second->messages()[0].subject, "kept");

  std::string error;
  auto c = host::pg::Connection::open(url_, error);
  ASSERT_TRUE(c) << error;
  ASSERT_TRUE(c->exec("UPDATE quillora_schema SET version = 999").ok());
  Status status;
  EXPECT_FALSE(host::openPostgresStore(url_, status));
  EXPECT_EQ(status.kind(), Status::Kind::Unusable);
  EXPECT_NE(status.message().find("999"), std::string::npos) << status.message();
}

TEST_F(PostgresHosts, NodeNumbersAreUniqueAcrossHostsTakingThemAtOnce) {
  auto one = open();
  auto two = open();
  ASSERT_TRUE(one && two);
  constexpr int Each = 15;
  std::vector<std::uint16_t> fromOne, fromTwo;
  std::thread a([&] {
    for (int i = 0; i < Each; ++i)
      if (auto n = one->takeNode("host-1", 100)) fromOne.push_back(*n);
  });
  std::thread b([&] {
    for (int i = 0; i < Each; ++i)
      if (auto n = two->takeNode("host-2", 100)) fromTwo.push_back(*n);
  });
  a.join();
  b.join();
  std::set<std::uint16_t> all(fromOne.begin(), fromOne.end());
  all.insert(fromTwo.begin(), fromTwo.end());
  EXPECT_EQ(fromOne.size() + fromTwo.size(), std::size_t{2 * Each});
  EXPECT_EQ(all.size(), std::size_t{2 * Each});
  EXPECT_EQ(*all.rbegin(), 2 * Each);

  // The highest is the highest across both hosts.
  for (int i = 0; i < 70; ++i) one->takeNode("host-1", 100);
  EXPECT_EQ(two->takeNode("host-2", 100), std::nullopt);
  two->giveBackNode(fromOne.front());
  EXPECT_EQ(two->takeNode("host-2", 100), fromOne.front());
}

TEST_F(PostgresHosts, EachHostHearsTheOthersChangesAndNotItsOwn) {
  auto one = open();
  auto two = open();
  ASSERT_TRUE(one && two);
  Heard heardByOne, heardByTwo;
  heardByOne.attach(*one);
  heardByTwo.attach(*two);

  ASSERT_TRUE(two->setOnline({41, 8, 2, "Bob", "main menu", "host-2", 100}));
  ASSERT_TRUE(two->addActivity(2, "Bob\x7f entered", "host-2"));
  host::StoredMessage m{0, "mail", 7, 8, 100, "Hello", "from two"};
  ASSERT_TRUE(two->addMessage(m));
  ASSERT_TRUE(two->removeOnline(41));

  using Kind = Store::Change::Kind;
  EXPECT_TRUE(heardByOne.waitFor([](const Store::Change& c) {
    return c.kind == Kind::Online && c.entryKey == 41 && c.hostName == "host-2";
  }));
  EXPECT_TRUE(heardByOne.waitFor([&](const Store::Change& c) {
    return c.kind == Kind::Activity && c.hostName == "host-2" && c.id > 0;
  }));
  EXPECT_TRUE(heardByOne.waitFor([&](const Store::Change& c) { return c.kind == Kind::Message && c.id == m.id; }));
  EXPECT_TRUE(heardByOne.waitFor([](const Store::Change& c) { return c.kind == Kind::Offline && c.entryKey == 41; }));
  // The activity line named in the change is there to read.
  const auto lines = one->activity();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, "Bob\x7f entered");

  // Host two's own changes came back to host one only. Give host one a
  // change of its own so that anything late has had time to arrive.
  ASSERT_TRUE(one->addActivity(1, "marker", "host-1"));
  EXPECT_TRUE(heardByTwo.waitFor([](const Store::Change& c) { return c.hostName == "host-1"; }));
  for (const auto& c : heardByTwo.all()) EXPECT_EQ(c.hostName, "host-1");
}

TEST_F(PostgresHosts, AHostThatIsGoneGivesBackItsNodesAndItsCallersLeave) {
  auto survivor = open(quickReaping());
  ASSERT_TRUE(survivor);
  Heard heard;
  heard.attach(*survivor);
  ASSERT_EQ(survivor->takeNode("host-1", 3), 1);
  ASSERT_TRUE(survivor->setOnline({11, 7, 1, "Alice", "main menu", "host-1", 100}));
  {
    auto gone = open(quickReaping());
    ASSERT_TRUE(gone);
    ASSERT_EQ(gone->takeNode("host-2", 3), 2);
    ASSERT_EQ(gone->takeNode("host-2", 3), 3);
    ASSERT_TRUE(gone->setOnline({21, 8, 2, "Bob", "main menu", "host-2", 101}));
    // While host 2 lives, nothing of it is given back.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(survivor->takeNode("host-1", 3), std::nullopt);
    EXPECT_EQ(survivor->online().size(), 2u);
  }  // host 2's connections close, as when its process dies

  using Kind = Store::Change::Kind;
  EXPECT_TRUE(heard.waitFor([](const Store::Change& c) {
    return c.kind == Kind::Offline && c.entryKey == 21 && c.hostName == "host-2";
  }));
  const auto online = survivor->online();
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online[0].entryKey, 11u);
  EXPECT_EQ(survivor->takeNode("host-1", 3), 2);
  EXPECT_EQ(survivor->takeNode("host-1", 3), 3);
}

TEST_F(PostgresHosts, AHostStartingUnderTheNameOfALiveOneLeavesItsNodesAlone) {
  auto live = open();
  auto second = open();
  ASSERT_TRUE(live && second);
  ASSERT_EQ(live->takeNode("shop", 3), 1);
  ASSERT_TRUE(live->setOnline({11, 7, 1, "Alice", "main menu", "shop", 100}));
  // What a host does at start with its own name: here, a live host's.
  second->releaseHost("shop");
  EXPECT_EQ(second->online().size(), 1u);
  EXPECT_EQ(second->takeNode("other", 3), 2);
  // Once the live one is gone (its server process goes a moment after
  // its connection), the name is free to release.
  live.reset();
  for (int i = 0; i < 100 && !second->online().empty(); ++i) {
    second->releaseHost("shop");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(second->online().empty());
  EXPECT_EQ(second->takeNode("other", 3), 1);
}

TEST_F(PostgresHosts, NothingIsGivenBackWithinTheGraceAfterTheServerStarted) {
  // Within the grace after the server started, the hosts that were
  // connected before it went down take their locks again before anything
  // of theirs is given back. (This test run's server has been up for less
  // than an hour.)
  host::PostgresStoreOptions longGrace = quickReaping();
  longGrace.restartGrace = std::chrono::hours(1);
  auto survivor = open(longGrace);
  ASSERT_TRUE(survivor);
  {
    auto gone = open(longGrace);
    ASSERT_TRUE(gone);
    ASSERT_EQ(gone->takeNode("host-2", 1), 1);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(survivor->takeNode("host-1", 1), std::nullopt);
}

TEST_F(PostgresHosts, AHostFollowsWhatTheOthersDoWithWhatEachChangeNames) {
  auto mine = open();
  auto other = open();
  ASSERT_TRUE(mine && other);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<host::OnlineUser> entered;
  std::vector<std::uint32_t> left;
  std::vector<host::StoredActivity> lines;
  std::vector<host::StoredMessage> mail;
  auto note = [&](auto& list, auto value) {
    std::lock_guard lock(mutex);
    list.push_back(value);
    arrived.notify_all();
  };
  host::followOtherHosts(*mine, "host-1",
                         host::OtherHostEvents{
                             [&](const host::OnlineUser& u) { note(entered, u); },
                             [&](std::uint32_t key, const std::string&) { note(left, key); },
                             [&](const host::StoredActivity& a) { note(lines, a); },
                             [&](const host::StoredMessage& m) { note(mail, m); },
                         });
  // This host's own changes, made through another store of the same name,
  // are not news to it.
  ASSERT_TRUE(other->setOnline({5, 7, 1, "Alice", "main menu", "host-1", 99}));
  ASSERT_TRUE(other->setOnline({9, 8, 3, "Ren\xe9", "main menu", "host-2", 100}));
  ASSERT_TRUE(other->addActivity(3, "card order\x7f", "host-2"));
  host::StoredMessage m{0, "mail", 8, 1, 100, "Purchase Invoice", "total"};
  ASSERT_TRUE(other->addMessage(m));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !entered.empty() && !mail.empty() && !lines.empty(); }));
  lock.unlock();
  ASSERT_TRUE(other->removeOnline(9));
  lock.lock();
  ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !left.empty(); }));
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(entered[0].entryKey, 9u);
  EXPECT_EQ(entered[0].name, "Ren\xe9");
  EXPECT_EQ(entered[0].node, 3);
  EXPECT_EQ(entered[0].userNumber, 8u);
  EXPECT_EQ(left, std::vector<std::uint32_t>{9});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, "card order\x7f");
  EXPECT_EQ(lines[0].hostName, "host-2");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].id, m.id);
  EXPECT_EQ(mail[0].subject, "Purchase Invoice");
  lock.unlock();
  host::stopFollowingOtherHosts(*mine);
}

}  // namespace
