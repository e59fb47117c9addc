// A scenario: one caller's visit, written in advance as JSON.
//
//   {
//     "module": "libquillora.so",          optional; default beside the program
//     "windows_dir": "shop",               folder holding the settings file
//     "drives": {"c": "shop"},             drive letters to folders
//     "command_line": "CATALOG",           the plug-in's command-line argument
//     "node": 1,
//     "user": {"number": 7, "first_name": "Ada", ...},
//     "clock": "2024-03-05T14:30",         local time, or a host date value
//                                          (Unix minutes + HostEpochMinutes); absent: the real clock
//     "database": "host.db",               absent: a fresh one, thrown away
//     "answers": [
//       {"expect": "dialog 100", "set": {"110": "42"}, "check": 115,
//        "select": [0, 3], "combo": 1, "press": 1},
//       {"expect": "box Order Sent"}
//     ]
//   }
//
// Relative paths resolve against the scenario file's folder. Texts are
// taken as code points 0 to 255, each becoming one byte.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "host/services/host_application.h"

namespace host {

struct ScenarioAnswer {
  std::size_t number = 0;  // position in the list, from 1, for messages
  enum class Kind { Dialog, Box };
  Kind kind = Kind::Dialog;
  std::uint32_t dialogId = 0;  // Kind::Dialog
  std::string caption;         // Kind::Box: the box's caption, as bytes
  std::string expect;          // as written, on one line, for messages

  std::vector<std::pair<std::int16_t, std::string>> set;  // item texts
  std::vector<std::int16_t> check;                        // radio buttons
  // List selections: by item, or (item absent) the dialog's only list.
  std::vector<std::pair<std::optional<std::int16_t>, std::vector<int>>> select;
  // Combo boxes' current entries: by item, or the dialog's only combo box.
  std::vector<std::pair<std::optional<std::int16_t>, int>> combo;
  std::int16_t press = 1;
};

struct Scenario {
  std::string file;    // the scenario file as given
  std::string folder;  // its folder: where relative paths start
  std::string module;  // empty: the default module
  std::string windowsDir;
  std::map<char, std::string> drives;  // lower-case letter -> folder
  std::string commandLine;
  std::uint16_t node = 1;
  alchemw::UserRecord user;
  std::optional<std::int32_t> clock;
  std::string database;  // empty: a temporary one
  std::vector<ScenarioAnswer> answers;
};

// Reads and checks the scenario at `path`. On failure returns nothing and
// sets `status`: NotFound or Unusable for the file, Invalid with one line
// naming the file and the key at fault.
std::optional<Scenario> loadScenario(const std::string& path, common::Status& status);

// Parses scenario JSON text; `folder` is where relative paths start.
std::optional<Scenario> parseScenario(const std::string& text, const std::string& file, const std::string& folder,
                                      common::Status& status);

}  // namespace host
