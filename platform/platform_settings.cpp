/*
 * Keeps the process-wide settings in one object, created on first use and guarded by one mutex.
 * Setters move their argument in under the lock, and getters return copies, so no caller holds a
 * reference into the shared state once the lock is released.
 */
#include "platform/platform_settings.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/platform_state.h"

namespace platform {
namespace {

struct Settings {
  std::mutex mutex;
  std::string windowsDir;
  std::map<char, std::string> drives;
  DebugSink debugSink;
};

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace

void setWindowsDirectory(std::string folder) {
  std::lock_guard lock(settings().mutex);
  settings().windowsDir = std::move(folder);
}

std::string windowsDirectory() {
  if (const char* env = std::getenv("WINDIR"); env && *env) return env;
  std::lock_guard lock(settings().mutex);
  return settings().windowsDir.empty() ? std::string(".") : settings().windowsDir;
}

void mapDrive(char letter, std::string folder) {
  // tolower is undefined for a negative char, hence the cast. 'D' and 'd' share the key 'd'.
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::lock_guard lock(settings().mutex);
  if (folder.empty())
    settings().drives.erase(key);
  else
    settings().drives[key] = std::move(folder);
}

std::string driveFolder(char letter) {
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::lock_guard lock(settings().mutex);
  auto it = settings().drives.find(key);
  if (it != settings().drives.end()) return it->second;
  return key == 'c' ? std::string(".") : std::string();
}

// The debug sink is not touched and stays installed.
void resetConfiguration() {
  std::lock_guard lock(settings().mutex);
  settings().windowsDir.clear();
  settings().drives.clear();
}

void setDebugSink(DebugSink sink) {
  std::lock_guard lock(settings().mutex);
  settings().debugSink = std::move(sink);
}

DebugSink currentDebugSink() {
  std::lock_guard lock(settings().mutex);
  // Returning a copy lets the sink run after the lock is released, so it may call these functions
  // itself without deadlock.
  return settings().debugSink;
}

}  // namespace platform
