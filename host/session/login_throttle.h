// Slows down repeated failed logins, per login and per client address:
// the first few failures cost nothing, each further one doubles the wait
// before the next attempt is even checked (up to five minutes). A key with
// no failure for a quarter of an hour is forgotten.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace host {

class LoginThrottle {
 public:
  static constexpr int FreeFailures = 3;
  static constexpr std::int64_t LongestWait = 300;
  static constexpr std::int64_t ForgetAfter = 15 * 60;

  // Seconds before `key` may try again; 0 when it may now.
  std::int64_t waitFor(const std::string& key, std::int64_t now);
  void failed(const std::string& key, std::int64_t now);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t last = 0;
  };
  static std::int64_t delayAfter(int failures);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace host
