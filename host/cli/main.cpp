// quillora-host: the host application on the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "host/runner/instance_driver.h"
#include "host/runner/plugin_module.h"
#include "host/services/host_application.h"

namespace {

const char* const Usage =
    "Usage: quillora-host COMMAND [ARGUMENTS]\n"
    "\n"
    "Runs BBS plug-in modules outside the board.\n"
    "\n"
    "Commands:\n"
    "  probe [MODULE]   load a plug-in module (default: the one beside this\n"
    "                   program), create one instance with PLUGTYPE, destroy it\n"
    "                   with PLUGDESTROY, and print what happened\n"
    "  --help           show this text\n";

std::string besideProgram(const char* name) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = '\0';
  std::string dir(self);
  dir.resize(dir.rfind('/') + 1);
  return dir + name;
}

int probe(const std::string& path) {
  std::string error;
  auto module = host::PluginModule::load(path, 1, error);
  if (!module) {
    std::fprintf(stderr, "quillora-host: %s\n", error.c_str());
    return 2;
  }
  std::printf("loaded %s (module instance %u)\n", path.c_str(), module->moduleInstance());
  if (!module->resourceProblem().empty()) std::printf("note: %s\n", module->resourceProblem().c_str());
  char buffer[256] = {};
  const std::int16_t type = module->entry().PLUGTYPE(1, buffer);
  std::printf("PLUGTYPE(1) = %d, text \"%s\"\n", type, buffer);
  module->entry().PLUGDESTROY(1);
  alchemw::forgetInstance(1);
  std::printf("PLUGDESTROY(1) done\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(Usage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  if (command == "probe") return probe(argc > 2 ? argv[2] : besideProgram("libquillora.so"));
  std::fprintf(stderr, "quillora-host: unknown command '%s' (see quillora-host --help)\n", command.c_str());
  return 2;
}
