// The entry point of libquillora-host-server.so (see loaded_commands.h).
#include <string_view>

#include "host/cli/loaded_commands.h"

extern "C" __attribute__((visibility("default"))) int quillora_host_run_loaded_command(const char* command, int argc,
                                                                                       char** argv) {
  const std::string_view name = command;
  if (name == "serve") return host::runCatching(command, argc, argv, host::serveCommand);
  if (name == "users") return host::runCatching(command, argc, argv, host::usersCommand);
  return host::unknownLoadedCommand(command);
}
