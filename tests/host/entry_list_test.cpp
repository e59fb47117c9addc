#include "host/services/entry_list.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using alchemw::EntryList;

TEST(EntryList, ReadsLikeAVectorOfTexts) {
  EntryList list;
  EXPECT_TRUE(list.empty());
  const std::string withZero("a\0b", 3);
  for (const std::string& t : {std::string("first\tline"), std::string(), withZero}) list.push_back(t);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list, (std::vector<std::string>{"first\tline", "", withZero}));
  EXPECT_EQ(list.front(), "first\tline");
  EXPECT_EQ(list.back(), withZero) << "the bytes are kept whole, NUL included";
  EXPECT_EQ(list.find(""), 1);
  EXPECT_EQ(list.find("absent"), -1);
  std::vector<std::string> seen(list.begin(), list.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"first\tline", "", withZero}));
  EXPECT_FALSE(list == (std::vector<std::string>{"first\tline", ""}));
}

TEST(EntryList, ListsOfTheSameTextsShareOneCopyUntilTheLastLetsGo) {
  const std::size_t before = EntryList::sharedBytes();
  const std::string text = "A listing line no other test lists\t  12.50";
  {
    EntryList a;
    a.push_back(text);
    const std::size_t one = EntryList::sharedBytes() - before;
    EXPECT_GE(one, text.size());
    EntryList b;
    b.push_back(text);
    EntryList c = b;  // a copy shares too
    EXPECT_EQ(EntryList::sharedBytes() - before, one) << "three lists, one text";
    a.clear();
    b = EntryList();
    EXPECT_EQ(c[0], text) << "the copy still holds the text";
    EXPECT_EQ(EntryList::sharedBytes() - before, one);
  }
  EXPECT_EQ(EntryList::sharedBytes(), before) << "freed with the last list";
}

// Instances on different threads list the same catalogue at once.
TEST(EntryList, ManyThreadsListingTheSameTextsAtOnce) {
  const std::size_t before = EntryList::sharedBytes();
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int round = 0; round < 20; ++round) {
        EntryList list;
        for (int i = 0; i < 200; ++i) list.push_back("entry " + std::to_string(i));
        EntryList copy = list;
        bool ok = copy.size() == 200;
        for (int i = 0; i < 200 && ok; ++i) ok = copy[i] == "entry " + std::to_string(i);
        good[t] += ok ? 1 : 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 20) << "thread " << t;
  EXPECT_EQ(EntryList::sharedBytes(), before);
}

// Texts let go in any order leave the others findable and whole.
TEST(EntryList, DroppingSomeTextsKeepsTheRestIntact) {
  const std::size_t before = EntryList::sharedBytes();
  {
    EntryList all, odd;
    for (int i = 0; i < 5000; ++i) all.push_back("text " + std::to_string(i * 7919 % 5000));
    for (int i = 1; i < 5000; i += 2) odd.push_back("text " + std::to_string(i));
    all.clear();
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(odd.size(), 2500u);
      for (int i = 1, at = 0; i < 5000; i += 2, ++at) ASSERT_EQ(odd[at], "text " + std::to_string(i));
      // Listing them again finds the kept copies instead of making new ones.
      const std::size_t kept = EntryList::sharedBytes();
      EntryList again;
      for (int i = 1; i < 5000; i += 2) again.push_back("text " + std::to_string(i));
      EXPECT_EQ(EntryList::sharedBytes(), kept);
    }
  }
  EXPECT_EQ(EntryList::sharedBytes(), before);
}

}  // namespace

// Long lists keep their latest texts themselves and share them in
// chunks: reading, copying, moving, comparing and sharing must not see the
// difference, whatever the length or the text sizes (a text longer than
// the pool's small sizes, one longer than a list's own blocks).
TEST(EntryList, LongListsReadTheSameBeforeAndAfterSharing) {
  const std::size_t before = EntryList::sharedBytes();
  auto textOf = [](std::size_t i) {
    if (i % 97 == 5) return std::string(600 + i % 7, static_cast<char>('a' + i % 26));
    if (i == 300) return std::string(20000, 'L');
    return "listing line " + std::to_string(i);
  };
  const std::size_t lengths[] = {EntryList::EagerEntries, EntryList::EagerEntries + 1,
                                 EntryList::EagerEntries + EntryList::BatchEntries - 1,
                                 EntryList::EagerEntries + EntryList::BatchEntries,
                                 EntryList::EagerEntries + 3 * EntryList::BatchEntries + 17};
  for (const std::size_t n : lengths) {
    SCOPED_TRACE(n);
    std::vector<std::string> expected;
    EntryList list;
    for (std::size_t i = 0; i < n; ++i) {
      expected.push_back(textOf(i));
      list.push_back(expected.back());
    }
    EXPECT_EQ(list, expected);
    EntryList copy = list;
    EXPECT_EQ(copy, expected);
    EXPECT_TRUE(copy == list);
    list.share();
    EXPECT_EQ(list, expected);
    const std::size_t held = EntryList::sharedBytes();
    copy.share();
    EXPECT_EQ(EntryList::sharedBytes(), held) << "the copy's texts make the same chunks";
    EXPECT_EQ(copy, expected);
    EntryList moved = std::move(copy);
    EXPECT_EQ(moved, expected);
    moved.push_back("one more");
    EXPECT_EQ(moved.back(), "one more");
    EXPECT_EQ(moved.find(textOf(n - 1)), static_cast<int>(n - 1));
    EXPECT_FALSE(moved == list);
  }
  EXPECT_EQ(EntryList::sharedBytes(), before);
}

// A long list shown (shared) and added to, again and again, goes on writing
// in the memory it has instead of taking a new block each time.
TEST(EntryList, ALongListSharedAndAddedToAgainKeepsItsMemory) {
  const std::size_t before = EntryList::slabBytes();
  {
    std::vector<std::string> expected;
    EntryList list;
    for (std::size_t i = 0; i < EntryList::EagerEntries + 10; ++i) {
      expected.push_back("listing line " + std::to_string(i));
      list.push_back(expected.back());
    }
    for (int round = 0; round < 30; ++round) {
      list.share();
      expected.push_back("added after showing " + std::to_string(round));
      list.push_back(expected.back());
    }
    list.share();
    EXPECT_EQ(list, expected);
    EXPECT_LE(EntryList::slabBytes(), before + (std::size_t{1} << 20));
  }
}

// A second long list of the same texts ends up sharing every one of them.
TEST(EntryList, TwoLongListsOfTheSameTextsShareThemOnceShown) {
  const std::size_t before = EntryList::sharedBytes();
  const std::size_t n = EntryList::EagerEntries + 2 * EntryList::BatchEntries + 40;
  EntryList a, b;
  for (std::size_t i = 0; i < n; ++i) a.push_back("shared line " + std::to_string(i));
  a.share();
  const std::size_t one = EntryList::sharedBytes() - before;
  for (std::size_t i = 0; i < n; ++i) b.push_back("shared line " + std::to_string(i));
  b.share();
  EXPECT_EQ(EntryList::sharedBytes() - before, one);
  a.clear();
  EXPECT_EQ(EntryList::sharedBytes() - before, one) << "b still holds them";
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(b[i], "shared line " + std::to_string(i));
  b = EntryList();
  EXPECT_EQ(EntryList::sharedBytes(), before);
}

// Long texts fill a chunk before its count of entries does, and a text
// may be longer than a chunk: lists of the same texts still make the same
// chunks, including a copy taken half way that goes on with the same
// texts, and every entry reads back whole.
TEST(EntryList, ListsOfLongTextsShareTheirChunksToo) {
  const std::size_t before = EntryList::sharedBytes();
  auto textOf = [](std::size_t i) {
    if (i == 400) return std::string(100000, 'H');
    if (i == 401) return std::string();
    return std::string(300 + i % 50, static_cast<char>('a' + i % 26)) + std::to_string(i);
  };
  const std::size_t n = EntryList::EagerEntries + 3 * EntryList::BatchEntries;
  std::vector<std::string> expected;
  EntryList a;
  for (std::size_t i = 0; i < n; ++i) {
    expected.push_back(textOf(i));
    a.push_back(expected.back());
  }
  a.share();
  const std::size_t one = EntryList::sharedBytes() - before;
  EntryList b;
  for (std::size_t i = 0; i < n / 2; ++i) b.push_back(textOf(i));
  EntryList c = b;
  for (std::size_t i = n / 2; i < n; ++i) {
    b.push_back(textOf(i));
    c.push_back(textOf(i));
  }
  b.share();
  c.share();
  EXPECT_EQ(EntryList::sharedBytes() - before, one) << "three lists, one copy of the texts";
  a.clear();
  EXPECT_EQ(b, expected);
  EXPECT_EQ(c, expected);
  b.clear();
  c.clear();
  EXPECT_EQ(EntryList::sharedBytes(), before);
}

// Lists long enough to fill several of their memory's slabs, built on
// several threads at once, some of the same texts (shared) and some of
// their own, copied half way and let go in another order than made: every
// entry reads back whole while any list holds it, and nothing is left
// held at the end.
TEST(EntryList, LongListsOnManyThreadsReadBackWholeAndLeaveNothing) {
  const std::size_t before = EntryList::sharedBytes();
  constexpr int Threads = 4;
  constexpr std::size_t N = 9000;
  auto textOf = [](int owner, std::size_t i) {
    return "catalogue line " + std::to_string(i) + (owner < 0 ? std::string() : " of " + std::to_string(owner)) +
           std::string(40 + i % 23, '.');
  };
  std::vector<EntryList> shared(Threads), own(Threads), halves(Threads);
  std::vector<int> good(Threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < N; ++i) {
        shared[t].push_back(textOf(-1, i));
        own[t].push_back(textOf(t, i));
        if (i == N / 2) halves[t] = own[t];
      }
      shared[t].share();
      bool ok = shared[t].size() == N && own[t].size() == N && halves[t].size() == N / 2 + 1;
      for (std::size_t i = 0; i < N && ok; ++i) ok = shared[t][i] == textOf(-1, i) && own[t][i] == textOf(t, i);
      good[t] = ok ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(good[t], 1) << "thread " << t;
  // Let the lists go in another order than they were made.
  for (int t = 0; t < Threads; ++t) own[t].clear();
  for (int t = 0; t < Threads; ++t) {
    ASSERT_EQ(halves[t].size(), N / 2 + 1);
    for (std::size_t i = 0; i <= N / 2; ++i) ASSERT_EQ(halves[t][i], textOf(t, i)) << t << " " << i;
  }
  shared[0].clear();
  for (int t = 1; t < Threads; ++t)
    for (std::size_t i = 0; i < N; i += 97) ASSERT_EQ(shared[t][i], textOf(-1, i));
  shared.clear();
  halves.clear();
  EXPECT_EQ(EntryList::sharedBytes(), before);
}

// A list of tens of thousands of entries grows its array part by part:
// every entry reads back after growing, copying, moving, and after a clear
// and a refill of the same array.
TEST(EntryList, AVeryLongListGrowsCopiesAndRefillsWhole) {
  const std::size_t before = EntryList::sharedBytes();
  constexpr std::size_t N = 40000;
  auto textOf = [](std::size_t i, int round) { return std::to_string(round) + " listing " + std::to_string(i); };
  EntryList list;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (std::size_t i = 0; i < N; ++i) list.push_back(textOf(i, round));
    EntryList copy = list;
    copy.push_back("one more");
    EntryList moved = std::move(copy);
    ASSERT_EQ(list.size(), N);
    ASSERT_EQ(moved.size(), N + 1);
    for (std::size_t i = 0; i < N; ++i) {
      ASSERT_EQ(list[i], textOf(i, round)) << i;
      ASSERT_EQ(moved[i], textOf(i, round)) << i;
    }
    EXPECT_EQ(moved.back(), "one more");
    list.clear();
    EXPECT_TRUE(list.empty());
  }
  EXPECT_EQ(EntryList::sharedBytes(), before);
}
