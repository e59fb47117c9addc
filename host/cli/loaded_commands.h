// The commands that quillora-host loads from a library of its own
// (libquillora-host-server.so, beside the program) only when one of them
// runs: serve and users. They need the web server, TLS, telnet and
// password hashing; a visit, a door or a catalogue tool then loads none of
// that at its start.
#pragma once

#include <string_view>

// Runs the command `command` with the arguments after its name, as main
// would, and returns the program's exit status. Never throws.
extern "C" int quillora_host_run_loaded_command(const char* command, int argc, char** argv);

namespace host {

using RunLoadedCommandFunction = int (*)(const char* command, int argc, char** argv);
inline constexpr const char* RunLoadedCommandSymbol = "quillora_host_run_loaded_command";

// True for the commands that live in the library.
inline bool isLoadedCommand(const char* command) {
  const std::string_view c(command);
  return c == "serve" || c == "users";
}

}  // namespace host
