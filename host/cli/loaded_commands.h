// Commands that quillora-host loads from libraries of their own, beside the
// program, only when one of them runs:
//   serve, users  libquillora-host-server.so: the web server, TLS, telnet,
//                 password hashing (and, through the store, PostgreSQL)
//   catalog       libquillora-host-catalog.so: shapelib, which writes the
//                 dBASE tables
// A visit or a door then loads none of that at its start.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "host/cli/commands.h"

// Each library's one exported function: runs the command `command` with the
// arguments after its name, as main would, and returns the program's exit
// status. Never throws.
extern "C" int quillora_host_run_loaded_command(const char* command, int argc, char** argv);

namespace host {

using RunLoadedCommandFunction = int (*)(const char* command, int argc, char** argv);
inline constexpr const char* RunLoadedCommandSymbol = "quillora_host_run_loaded_command";

// Runs `run` on the arguments as main runs its own commands: an exception
// becomes one line naming the command, and exit status 1.
inline int runCatching(const char* command, int argc, char** argv, int (*run)(const Arguments&)) {
  try {
    return run(Arguments(argv, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillora-host %s: %s\n", command, e.what());
  } catch (...) {
    std::fprintf(stderr, "quillora-host %s: an unexpected error\n", command);
  }
  return 1;
}

// For a command that its library does not hold.
inline int unknownLoadedCommand(const char* command) {
  std::fprintf(stderr, "quillora-host: unknown command '%s' (see quillora-host --help)\n", command);
  return 2;
}

}  // namespace host
