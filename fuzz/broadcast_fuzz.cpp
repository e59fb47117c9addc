// libFuzzer target: see broadcast_exercise.h for what it feeds and checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/broadcast_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = broadcast_exercise::exercise(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "broadcast: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
