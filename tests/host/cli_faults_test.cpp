// quillora-host visit under faults of what is around it: a message base it
// cannot write, mails waiting in the spool from an earlier visit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/store/mail_spool.h"
#include "host/store/message_store.h"
#include "tests/host/cli_process.h"
#include "tests/support/temp_dir.h"

namespace {

using cli_testing::runHost;
using testing_support::readFile;
using testing_support::TempDir;

// Runs `script` under sh in a user and mount namespace of its own, where it
// may mount; its exit status, output in `out`. -1 when namespaces are not
// to be had here.
int inNamespace(const std::string& script, const std::string& outPath) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) return -1;
  const std::string command = "unshare -rm sh -c '" + script + "' >" + outPath + " 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(VisitFaults, RefusesToStartOnAMessageBaseItCannotWrite) {
  TempDir dir;
  const std::string shop = dir.path("shop");
  cli_testing::copySampleShop(shop);
  {
    std::string error;
    ASSERT_TRUE(host::MessageStore::open(shop + "/host.db", error)) << error;
  }
  // The database file alone is made read-only; SQLite would open it
  // read-only without a word.
  const std::string db = shop + "/host.db";
  const int status = inNamespace("mount --bind " + db + " " + db + " && mount -o remount,bind,ro " + db + " " + db +
                                     " && cd " + shop + " && exec " + cli_testing::hostProgram() +
                                     " visit card-order.json",
                                 dir.path("out"));
  if (status == -1) GTEST_SKIP() << "no user namespaces here";
  const std::string out = readFile(dir.path("out"));
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find(db), std::string::npos) << out;
  EXPECT_NE(out.find("not writable"), std::string::npos) << out;
  // The visit never started: no dialog shown, no order file written.
  EXPECT_EQ(out.find("Sales Order Form"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(shop + "/ORDERS.CSV"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST(VisitFaults, PostsMailsThatWaitedBeforeTheVisitsOwn) {
  TempDir dir;
  const std::string shop = dir.path("shop");
  cli_testing::copySampleShop(shop);
  host::MailSpool spool(host::MailSpool::besideDatabase(shop + "/host.db"));
  for (const char* subject : {"waited 1", "waited 2"}) {
    host::StoredMessage m;
    m.area = "mail";
    m.toUser = 1;
    m.subject = subject;
    m.body = "an earlier invoice";
    ASSERT_TRUE(spool.append(m));
  }
  const cli_testing::Run run = runHost({"visit", "card-order.json"}, shop);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "quillora-host visit: posted 2 mails that waited in " + spool.path() + "\n");

  std::string error;
  auto store = host::MessageStore::open(shop + "/host.db", error);
  ASSERT_TRUE(store) << error;
  std::vector<std::string> subjects;
  for (const auto& m : store->messages()) subjects.push_back(m.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"waited 1", "waited 2", "Purchase Invoice", "cc: Purchase Invoice"}));

  // Posted once: the next visit posts nothing more.
  const cli_testing::Run again = runHost({"visit", "card-order.json"}, shop);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(store->messages().size(), 6u);
}

}  // namespace
