// The entry point of libquillora-host-server.so (see loaded_commands.h).
#include "host/cli/loaded_commands.h"

#include <cstdio>
#include <exception>
#include <string>

#include "host/cli/commands.h"

// Matches the name against the commands this library holds. Exceptions end here as one line on
// stderr and status 1, so none crosses the C interface to the program that loaded the library; an
// unmatched name gives 2.
extern "C" __attribute__((visibility("default"))) int quillora_host_run_loaded_command(const char* command, int argc,
                                                                                       char** argv) {
  const std::string name = command;
  try {
    // `argv` starts after the command's name, so nothing is skipped.
    const host::Arguments args(argv, argv + argc);
    if (name == "serve") return host::serveCommand(args);
    if (name == "users") return host::usersCommand(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillora-host %s: %s\n", name.c_str(), e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "quillora-host %s: an unexpected error\n", name.c_str());
    return 1;
  }
  std::fprintf(stderr, "quillora-host: unknown command '%s' (see quillora-host --help)\n", name.c_str());
  return 2;
}
