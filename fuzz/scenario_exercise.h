// Runs the scenario loader over one input as a scenario file's text.
// Checks what must hold for any input: it is read or refused, never
// thrown out of, and a refusal is one line that names the file.
// Shared by the fuzz target and the seed replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/cli/scenario.h"

namespace scenario_exercise {

inline std::string exercise(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  common::Status status;
  std::optional<host::Scenario> scenario;
  try {
    scenario = host::parseScenario(text, "fuzz.json", "/nonexistent", status);
  } catch (...) {
    return "the loader threw";
  }
  if (scenario) {
    if (!status) return "a scenario read with an error";
    return {};
  }
  const std::string& error = status.message();
  if (error.rfind("fuzz.json", 0) != 0) return "an error that does not name the file: " + error;
  if (error.find('\n') != std::string::npos) return "an error of more than one line";
  return {};
}

}  // namespace scenario_exercise
