// quillora-host: the host application on the command line.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/cli/commands.h"
#include "host/cli/loaded_commands.h"
#include "host/runner/program_paths.h"

namespace {

const char* const Usage =
    "Usage: quillora-host COMMAND [ARGUMENTS]\n"
    "\n"
    "Runs BBS plug-in modules outside the board, so that a system operator can\n"
    "try a shop's catalogue, settings and help text before callers see them.\n"
    "\n"
    "Commands:\n"
    "  visit SCENARIO.json [--transcript FILE]\n"
    "                 run one caller's visit from a scenario file and show what\n"
    "                 the caller saw, the activity lines, the mail and the files\n"
    "                 written (or write every call to a JSON-lines transcript)\n"
    "  catalog import PRODUCTS.csv CATALOG.dbf\n"
    "                 build a catalogue table from CSV\n"
    "  catalog export CATALOG.dbf\n"
    "                 write a catalogue table as CSV\n"
    "  catalog check CATALOG.dbf\n"
    "                 show what the plug-in will read of a catalogue table\n"
    "  serve [--config FILE]\n"
    "                 serve the shop to callers in the browser (with no\n"
    "                 configuration: the sample shop, with first logins)\n"
    "  shop check [--windows-dir DIR] [--drive c=DIR] CATALOG-NAME\n"
    "                 check a shop's settings, catalogue, help text and folders\n"
    "                 before callers see them\n"
    "  door [--config FILE] [--dropfile PATH] [--io stdio|socket] [--encoding cp437|utf-8]\n"
    "                 run one caller's visit as a door of other BBS software,\n"
    "                 drawn as text on the caller's terminal\n"
    "  mail list [--to N] [--from N] | mail show ID\n"
    "                 read the host's message base: invoices and copies\n"
    "  orders export [--format csv|json] [--bom] [--full-card-numbers]\n"
    "                 the shop's CSV order file for a spreadsheet, as UTF-8\n"
    "  users add|passwd|list|remove ...\n"
    "                 manage the accounts that log in to the multi-user host\n"
    "  --help         show this text; COMMAND --help shows a command's own\n"
    "\n"
    "Exit status: 0 done, 1 the work failed, 2 wrong use or a missing or\n"
    "unusable file.\n";

// The commands that live in libraries of their own (see loaded_commands.h).
struct LoadedCommand {
  // A string_view, so comparing it with the typed command compares the characters and not the
  // pointers.
  std::string_view command;
  // The library's file name, which besideProgram turns into a path.
  const char* library;
};
// A command listed here is handled before main's own commands; serve and users share one library,
// which picks between them by name.
constexpr LoadedCommand LoadedCommands[] = {
    {"serve", QUILLORA_SERVER_LIBRARY}, {"users", QUILLORA_SERVER_LIBRARY}, {"catalog", QUILLORA_CATALOG_LIBRARY}};

// Runs a command from its library beside this program, loaded now.
int runLoadedCommand(const std::string& command, const char* library, int argc, char** argv) {
  // The path is built from the program's own place, so the command does not depend on the folder
  // it was started in.
  const std::string path = host::besideProgram(library);
  // RTLD_NOW resolves the library's functions at once, so a missing dependency is reported here
  // and not in the middle of a command. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears the message as it returns it, so it is called once and the result kept.
    const char* why = ::dlerror();
    std::fprintf(stderr, "quillora-host %s: cannot load %s: %s\n", command.c_str(), path.c_str(),
                 why ? why : "unknown error");
    return 2;
  }
  // dlsym gives an untyped pointer, so the type in loaded_commands.h must match the exported
  // function exactly; the compiler cannot check it.
  auto run = reinterpret_cast<host::RunLoadedCommandFunction>(::dlsym(handle, host::RunLoadedCommandSymbol));
  if (run == nullptr) {
    std::fprintf(stderr, "quillora-host %s: %s has no %s\n", command.c_str(), path.c_str(),
                 host::RunLoadedCommandSymbol);
    return 2;
  }
  // Drops the program's and the command's names: `quillora-host users list` has argc 3 and passes
  // on 1 argument, "list". The library is not closed, so its code stays in place until the process
  // ends.
  return run(command.c_str(), argc - 2, argv + 2);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a command the usage goes to stderr with status 2; when asked for, it goes to stdout
  // with status 0.
  if (argc < 2) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  // Done outside the try block below, because the libraries' entry function turns its own
  // exceptions into an exit status.
  for (const LoadedCommand& loaded : LoadedCommands)
    if (loaded.command == command) return runLoadedCommand(command, loaded.library, argc, argv);
  // Safe to form because argc is at least 2 here; with no further arguments the list is empty.
  host::Arguments args(argv + 2, argv + argc);
  try {
    if (command == "visit") return host::visitCommand(args);
    if (command == "shop") return host::shopCommand(args);
    if (command == "door") return host::doorCommand(args);
    if (command == "mail") return host::mailCommand(args);
    if (command == "orders") return host::ordersCommand(args);
  } catch (const std::exception& e) {
    // An exception that leaves a command becomes one line and status 1 instead of ending the
    // process abnormally.
    std::fprintf(stderr, "quillora-host %s: %s\n", command.c_str(), e.what());
    return 1;
  }
  // Reached only when the name matched neither the table nor the commands above.
  std::fprintf(stderr, "quillora-host: unknown command '%s' (see quillora-host --help)\n", command.c_str());
  return 2;
}
