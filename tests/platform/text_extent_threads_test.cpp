// Several callers' instances measure list texts at the same moment on the
// host's worker threads: every thread gets the widths one thread alone
// gets, the first measurement (which loads the font) included.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text_extent.h"

namespace {

TEST(TextExtentThreads, ThreadsMeasuringAtOnceAgreeWithOneThreadAlone) {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i)
    texts.push_back("Item " + std::to_string(i) + "\tea\t$" + std::to_string(i * 7) + ".50 \xe9\xe8 AVWAY");

  constexpr int Threads = 6, Rounds = 50;
  std::vector<std::vector<int>> seen(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < Rounds; ++r)
        for (const std::string& s : texts) seen[t].push_back(platform::measureText(s));
    });
  for (auto& t : threads) t.join();

  std::vector<int> alone;
  for (int r = 0; r < Rounds; ++r)
    for (const std::string& s : texts) alone.push_back(platform::measureText(s));
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(seen[t], alone) << "thread " << t;
}

}  // namespace
