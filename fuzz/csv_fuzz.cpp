// libFuzzer target: see csv_exercise.h for what it feeds and checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/csv_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = csv_exercise::exercise(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "csv: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
