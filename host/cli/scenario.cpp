/*
 * Turns a visit written as JSON into a checked Scenario. loadScenario reads the file and hands its
 * text and folder to parseScenario, which parses the JSON and has scenarioOf build the result,
 * with userOf and answerOf for the nested parts. The helpers report a bad value by throwing
 * through fail(), with a text that names the key, so the first error ends the work. parseScenario
 * catches that and adds the file's name, so callers see a status and no partly filled scenario.
 */
#include "host/cli/scenario.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "host/cli/byte_text.h"
#include "host/runner/command_line.h"
#include "quillora/host_services.h"

namespace host {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A scenario error: thrown inside this file only, caught by parseScenario.
struct Invalid {
  // Names the key at fault but not the file, which parseScenario puts in front.
  std::string what;
};

// Being noreturn, it lets a helper end on a failure without a return value, as clockOf does.
[[noreturn]] void fail(const std::string& what) { throw Invalid{what}; }

// A text of the scenario (a key, an "expect") as it appears in an error
// message: on one line, control bytes shown as escapes.
std::string shown(const std::string& utf8) {
  // A text with a character beyond 255 has no byte form, yet must still appear in the message
  // about it; it stays UTF-8 below, with control characters turned into spaces.
  if (auto bytes = codePointsToBytes(utf8)) return oneLine(*bytes, 80);
  std::string out;
  // Without the cast, the bytes of a UTF-8 sequence would be negative where char is signed and be
  // blanked as control characters.
  for (const char c : utf8) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out;
}

// An empty path stays empty, because joining it would yield the folder itself and "database": ""
// would no longer mean a temporary one. From folder "/visits", "../shop" gives "/shop"; this works
// on the text alone, so the target need not exist.
std::string resolve(const std::string& folder, const std::string& path) {
  if (path.empty()) return path;
  fs::path p(path);
  return (p.is_absolute() ? p : fs::path(folder) / p).lexically_normal().string();
}

// The JSON text is UTF-8, the result one byte per character: "é" arrives as C3 A9 and leaves as
// E9. The where text opens the error message.
std::string bytesOf(const json& value, const std::string& where) {
  if (!value.is_string()) fail(where + " must be a text");
  auto bytes = codePointsToBytes(value.get_ref<const std::string&>());
  if (!bytes) fail(where + " holds a character beyond code point 255; texts reach the plug-in as single bytes");
  return *bytes;
}

// Both bounds are allowed values. A number written with a fraction, even 1.0, is refused because
// the JSON library holds it as floating point.
std::int64_t integerOf(const json& value, const std::string& where, std::int64_t low, std::int64_t high) {
  if (!value.is_number_integer()) fail(where + " must be a whole number");
  std::int64_t v = 0;
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Checked before the cast: 9223372036854775808 fits the unsigned type but would turn negative
    // as int64 and could then slip under the upper bound.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(where + " is out of range");
    v = static_cast<std::int64_t>(u);
  } else {
    v = value.get<std::int64_t>();
  }
  if (v < low || v > high)
    fail(where + " must lie between " + std::to_string(low) + " and " + std::to_string(high));
  return v;
}

// The clock: a host date value, or a local time in ISO 8601,
// "2024-03-05T14:30" (seconds may follow and are dropped: the host's
// clock counts minutes), taken in the process's time zone.
std::int32_t clockOf(const json& value) {
  if (!value.is_string())
    return static_cast<std::int32_t>(integerOf(value, "\"clock\"", std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
  const std::string& text = value.get_ref<const std::string&>();
  std::tm tm{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char sep = 0;
  int used = 0;
  // The %n stores how many characters were read and does not add to the result, so a full match
  // returns 6. For "2024-03-05T14:30" used becomes 16.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &year, &month, &day, &sep, &hour, &minute, &used);
  bool ok = n == 6 && (sep == 'T' || sep == ' ');
  // With no seconds, used is the text's length, and indexing a std::string there yields the
  // terminating null, so the test is simply false.
  if (ok && text[static_cast<std::size_t>(used)] == ':') {
    int more = 0;
    ok = std::sscanf(text.c_str() + used, ":%2d%n", &second, &more) == 1 && second < 60;
    used += more;
  }
  // Comparing used with the length refuses anything left over, such as a "Z" or a zone offset,
  // which would otherwise be dropped unnoticed.
  ok = ok && static_cast<std::size_t>(used) == text.size() && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
       hour < 24 && minute < 60 && year >= 1970;
  if (ok) {
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // Leaves it to mktime to find out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    // Kept because mktime rewrites tm in place; the comparison needs the date as it was asked for.
    const std::tm asked = tm;
    const std::time_t t = std::mktime(&tm);
    // mktime moves 31 April on to 1 May; such a date does not exist.
    ok = t != static_cast<std::time_t>(-1) && tm.tm_mday == asked.tm_mday && tm.tm_mon == asked.tm_mon;
    // Worked out in 64 bits, so a date too late for the 32-bit host clock is noticed and reaches
    // fail() below instead of wrapping.
    const std::int64_t minutes = static_cast<std::int64_t>(t) / 60 + HostEpochMinutes;
    if (ok && minutes <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(minutes);
  }
  fail("\"clock\" must be a host date value or a local time such as \"2024-03-05T14:30\", not \"" + shown(text) +
       "\"");
}

std::int16_t itemIdOf(const std::string& key, const std::string& where) {
  // Item identifiers are object keys, so they arrive as texts.
  std::size_t used = 0;
  long v = 0;
  try {
    // stol stops at the first character it cannot use: for "110x" used is 3 while the key has 4
    // characters, so the key is refused below. A key with no number, or one too large for long,
    // throws and ends with used at 0.
    v = std::stol(key, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != key.size() || v < -32768 || v > 32767)
    fail(where + ": \"" + shown(key) + "\" is not a dialog item number");
  return static_cast<std::int16_t>(v);
}

// Refusing unknown keys keeps a misspelt optional key from being passed over and its default used
// instead. A new key must be added to the list its caller passes.
void onlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char* k : allowed) known = known || it.key() == k;
    if (!known) fail(where + " has the unknown key \"" + shown(it.key()) + "\"");
  }
}

// Order and duplicates are kept, and an empty list is accepted.
std::vector<int> indicesOf(const json& value, const std::string& where) {
  if (!value.is_array()) fail(where + " must be a list of entry numbers");
  std::vector<int> out;
  for (const json& v : value) out.push_back(static_cast<int>(integerOf(v, where + " entry", 0, 32767)));
  return out;
}

// The "expect" text decides the kind, which then limits the other keys: a box takes only "press",
// a dialog takes them all.
ScenarioAnswer answerOf(const json& a, std::size_t number) {
  const std::string where = "answer " + std::to_string(number);
  if (!a.is_object()) fail(where + " must be an object");
  onlyKeys(a, where, {"expect", "set", "check", "select", "combo", "press"});
  ScenarioAnswer out;
  out.number = number;
  if (!a.contains("expect")) fail(where + " has no \"expect\"");
  // Comes before the get<std::string>() below, as it makes sure that the value is a text.
  const std::string expect = bytesOf(a["expect"], where + " \"expect\"");
  out.expect = shown(a["expect"].get<std::string>());
  // rfind with position 0 looks only at the start, so this asks whether the text begins with
  // "dialog ". The number then starts at index 7.
  if (expect.rfind("dialog ", 0) == 0) {
    out.kind = ScenarioAnswer::Kind::Dialog;
    const std::string id = expect.substr(7);
    std::size_t used = 0;
    unsigned long v = 0;
    try {
      v = std::stoul(id, &used);
    } catch (...) {
      used = 0;
    }
    // unsigned long has 64 bits on 64-bit Linux, so without the upper limit the cast below would
    // cut a larger number down to some other dialog's.
    if (used == 0 || used != id.size() || v > 0xFFFFFFFFul)
      fail(where + ": \"expect\" must be \"dialog NUMBER\" or \"box CAPTION\", not \"" + out.expect + "\"");
    out.dialogId = static_cast<std::uint32_t>(v);
  } else if (expect.rfind("box ", 0) == 0) {
    out.kind = ScenarioAnswer::Kind::Box;
    out.caption = expect.substr(4);
  } else {
    fail(where + ": \"expect\" must be \"dialog NUMBER\" or \"box CAPTION\", not \"" + out.expect + "\"");
  }
  const bool box = out.kind == ScenarioAnswer::Kind::Box;
  for (const char* key : {"set", "check", "select", "combo"})
    if (box && a.contains(key)) fail(where + " expects a box, which has no items for \"" + key + "\"");

  if (a.contains("set")) {
    const json& set = a["set"];
    if (!set.is_object()) fail(where + " \"set\" must map item numbers to texts");
    // The JSON library keeps object keys sorted as texts, so the items come in that order, not as
    // written: "110" before "42".
    for (auto it = set.begin(); it != set.end(); ++it)
      out.set.emplace_back(itemIdOf(it.key(), where + " \"set\""),
                           bytesOf(it.value(), where + " \"set\" item " + it.key()));
  }
  if (a.contains("check")) {
    const json& check = a["check"];
    if (check.is_array()) {
      for (const json& c : check)
        out.check.push_back(static_cast<std::int16_t>(integerOf(c, where + " \"check\"", -32768, 32767)));
    } else {
      out.check.push_back(static_cast<std::int16_t>(integerOf(check, where + " \"check\"", -32768, 32767)));
    }
  }
  if (a.contains("select")) {
    const json& select = a["select"];
    // An object names the lists by item number; a bare list of entries is stored without an item
    // and so means the dialog's only list. "combo" below follows the same pattern with single
    // numbers.
    if (select.is_object()) {
      for (auto it = select.begin(); it != select.end(); ++it)
        out.select.emplace_back(itemIdOf(it.key(), where + " \"select\""),
                                indicesOf(it.value(), where + " \"select\" item " + it.key()));
    } else {
      out.select.emplace_back(std::nullopt, indicesOf(select, where + " \"select\""));
    }
  }
  if (a.contains("combo")) {
    const json& combo = a["combo"];
    if (combo.is_object()) {
      for (auto it = combo.begin(); it != combo.end(); ++it)
        out.combo.emplace_back(itemIdOf(it.key(), where + " \"combo\""),
                               static_cast<int>(integerOf(it.value(), where + " \"combo\" item " + it.key(), 0,
                                                          32767)));
    } else {
      out.combo.emplace_back(std::nullopt, static_cast<int>(integerOf(combo, where + " \"combo\"", 0, 32767)));
    }
  }
  // When absent, press keeps its default of 1.
  if (a.contains("press"))
    out.press = static_cast<std::int16_t>(integerOf(a["press"], where + " \"press\"", -32768, 32767));
  return out;
}

// Each key is optional; one left out leaves that field as UserRecord sets it up.
alchemw::UserRecord userOf(const json& u) {
  if (!u.is_object()) fail("\"user\" must be an object");
  onlyKeys(u, "\"user\"",
           {"number", "first_name", "middle_name", "last_name", "address1", "address2", "city", "state", "country",
            "postal_code", "home_phone", "work_phone"});
  alchemw::UserRecord r;
  if (u.contains("number"))
    r.number = static_cast<std::uint32_t>(integerOf(u["number"], "\"user\" \"number\"", 0, 0xFFFFFFFFll));
  // Pairs each key with the member it fills, so one loop handles all the texts. A field added here
  // must also join the onlyKeys list above, or its key is refused as unknown.
  const std::pair<const char*, std::string alchemw::UserRecord::*> texts[] = {
      {"first_name", &alchemw::UserRecord::firstName},   {"middle_name", &alchemw::UserRecord::middleName},
      {"last_name", &alchemw::UserRecord::lastName},     {"address1", &alchemw::UserRecord::address1},
      {"address2", &alchemw::UserRecord::address2},      {"city", &alchemw::UserRecord::city},
      {"state", &alchemw::UserRecord::state},            {"country", &alchemw::UserRecord::country},
      {"postal_code", &alchemw::UserRecord::postalCode}, {"home_phone", &alchemw::UserRecord::homePhone},
      {"work_phone", &alchemw::UserRecord::workPhone},
  };
  for (const auto& [key, field] : texts)
    if (u.contains(key)) r.*field = bytesOf(u[key], std::string("\"user\" \"") + key + "\"");
  return r;
}

Scenario scenarioOf(const json& j, const std::string& file, const std::string& folder) {
  if (!j.is_object()) fail("the scenario must be a JSON object");
  onlyKeys(j, "the scenario",
           {"module", "windows_dir", "drives", "command_line", "node", "user", "clock", "database", "answers"});
  Scenario s;
  s.file = file;
  s.folder = folder;
  if (j.contains("module")) s.module = resolve(folder, bytesOf(j["module"], "\"module\""));
  // Without the key, the settings are looked for beside the scenario file.
  s.windowsDir = j.contains("windows_dir") ? resolve(folder, bytesOf(j["windows_dir"], "\"windows_dir\"")) : folder;
  if (j.contains("drives")) {
    const json& d = j["drives"];
    if (!d.is_object()) fail("\"drives\" must map drive letters to folders, e.g. {\"c\": \"shop\"}");
    for (auto it = d.begin(); it != d.end(); ++it) {
      std::string letter = it.key();
      // "c:" is accepted as "c".
      if (letter.size() == 2 && letter[1] == ':') letter.resize(1);
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        fail("\"drives\": \"" + shown(it.key()) + "\" is not a drive letter");
      // Lower case is what Scenario::drives is keyed by, so "C" and "c" are the same drive; if
      // both are given, the one read later replaces the other.
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0])));
      s.drives[l] = resolve(folder, bytesOf(it.value(), "\"drives\" \"" + it.key() + "\""));
    }
  }
  // Drive c: is the host's data folder unless the scenario says otherwise.
  if (!s.drives.count('c')) s.drives['c'] = folder;
  if (j.contains("command_line")) {
    s.commandLine = bytesOf(j["command_line"], "\"command_line\"");
    // An empty problem means that the name is acceptable.
    const std::string problem = commandLineProblem(s.commandLine);
    if (!problem.empty()) fail("\"command_line\" \"" + shown(j["command_line"].get<std::string>()) + "\" is not a catalogue name: " + problem);
  }
  if (j.contains("node")) s.node = static_cast<std::uint16_t>(integerOf(j["node"], "\"node\"", 0, 65535));
  if (j.contains("user")) s.user = userOf(j["user"]);
  // A null counts as absent, which leaves the real clock in use.
  if (j.contains("clock") && !j["clock"].is_null()) s.clock = clockOf(j["clock"]);
  if (j.contains("database")) s.database = resolve(folder, bytesOf(j["database"], "\"database\""));
  // The only key a scenario must have, though its list may be empty.
  if (!j.contains("answers")) fail("the scenario has no \"answers\"");
  if (!j["answers"].is_array()) fail("\"answers\" must be a list");
  std::size_t n = 0;
  // Pre-increment numbers the answers from 1, as the messages count them.
  for (const json& a : j["answers"]) s.answers.push_back(answerOf(a, ++n));
  return s;
}

}  // namespace

std::optional<Scenario> parseScenario(const std::string& text, const std::string& file, const std::string& folder,
                                      common::Status& status) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    // Syntax errors, and numbers out of range such as 1e400.
    status = common::Status::invalid(file + ": not valid JSON (" + e.what() + ")");
    return std::nullopt;
  }
  try {
    std::optional<Scenario> s = scenarioOf(j, file, folder);
    status = common::Status::ok();
    return s;
  } catch (const Invalid& e) {
    status = common::Status::invalid(file + ": " + e.what);
  } catch (const json::exception& e) {
    status = common::Status::invalid(file + ": " + e.what());
  }
  return std::nullopt;
}

std::optional<Scenario> loadScenario(const std::string& path, common::Status& status) {
  std::error_code ec;
  // A folder is turned away here too. Passing ec makes the test return false on an error instead
  // of throwing.
  if (!fs::is_regular_file(path, ec)) {
    status = common::Status::notFound("scenario " + path + " does not exist or is not a file");
    return std::nullopt;
  }
  // Read straight into the text: the file is small, and a stream would cost
  // more to set up than the read itself.
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool read = fd >= 0;
  // read stays true only while nothing has failed. A call interrupted by a signal is repeated, 0
  // bytes mark the end of the file, and a negative result is a failure.
  for (char chunk[8192]; read;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read = n == 0;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // Closed before the result is looked at, so a failed read does not leave the descriptor open.
  if (fd >= 0) ::close(fd);
  if (!read) {
    status = common::Status::unusable("cannot read the scenario " + path);
    return std::nullopt;
  }
  // Made absolute so that paths resolved from the folder still hold if the working directory
  // changes later. From /srv, "visits/a.json" gives "/srv/visits", while messages keep the path as
  // given.
  const fs::path absolute = fs::absolute(path, ec);
  const std::string folder = (ec ? fs::path(path) : absolute).parent_path().lexically_normal().string();
  return parseScenario(text, path, folder.empty() ? "." : folder, status);
}

}  // namespace host
