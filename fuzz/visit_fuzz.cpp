// libFuzzer target: see visit_exercise.h for what it feeds and checks. The
// module is the plug-in built beside this program; the shop is a copy of
// the sample shop in a folder of its own, made once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "fuzz/visit_exercise.h"

namespace {

struct Setup {
  std::unique_ptr<host::PluginModule> module;
  std::unique_ptr<visit_exercise::VisitShop> shop;
};

Setup& setup() {
  static Setup s = [] {
    Setup made;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/visit-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made.shop = std::make_unique<visit_exercise::VisitShop>(QUILLORA_SAMPLE_SHOP, pattern);
    common::Status status;
    made.module = host::PluginModule::load(QUILLORA_MODULE_PATH, 42, status);
    if (!made.module) {
      std::fprintf(stderr, "visit: %s\n", status.message().c_str());
      std::abort();
    }
    return made;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup& s = setup();
  const std::string problem = visit_exercise::exercise(*s.module, *s.shop, data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "visit: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
