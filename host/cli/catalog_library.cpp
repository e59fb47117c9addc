// The entry point of libquillora-host-catalog.so (see loaded_commands.h).
#include <string_view>

#include "host/cli/loaded_commands.h"

extern "C" __attribute__((visibility("default"))) int quillora_host_run_loaded_command(const char* command, int argc,
                                                                                       char** argv) {
  if (std::string_view(command) == "catalog") return host::runCatching(command, argc, argv, host::catalogCommand);
  return host::unknownLoadedCommand(command);
}
