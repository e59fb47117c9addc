// libFuzzer target for the version-information reader: any bytes as a
// module image (PE32, PE32+, NE or none), and as a version block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/version_info_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = version_info_exercise::exercise(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "version reader: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
