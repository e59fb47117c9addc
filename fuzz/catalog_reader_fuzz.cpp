// libFuzzer target: see catalog_reader_exercise.h for what it feeds and
// checks. The catalogue file lives in a folder of its own, made once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "fuzz/catalog_reader_exercise.h"

namespace {

catalog_reader_exercise::CatalogShop& shop() {
  static std::unique_ptr<catalog_reader_exercise::CatalogShop> s = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/catalog-reader-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::make_unique<catalog_reader_exercise::CatalogShop>(pattern);
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = catalog_reader_exercise::exercise(shop(), data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "catalog_reader: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
