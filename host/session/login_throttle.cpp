#include "host/session/login_throttle.h"

#include <algorithm>

namespace host {

std::int64_t LoginThrottle::delayAfter(int failures) {
  if (failures < FreeFailures) return 0;
  const int doublings = std::min(failures - FreeFailures, 16);
  return std::min<std::int64_t>(std::int64_t{1} << doublings, LongestWait);
}

std::int64_t LoginThrottle::waitFor(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  if (now - it->second.last >= ForgetAfter) {
    entries_.erase(it);
    return 0;
  }
  const std::int64_t until = it->second.last + delayAfter(it->second.failures);
  return until > now ? until - now : 0;
}

void LoginThrottle::failed(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Keep the table small when many addresses fail: drop forgotten keys.
  if (entries_.size() > 100000) {
    for (auto it = entries_.begin(); it != entries_.end();)
      it = now - it->second.last >= ForgetAfter ? entries_.erase(it) : std::next(it);
  }
  Entry& e = entries_[key];
  if (e.failures > 0 && now - e.last >= ForgetAfter) e.failures = 0;
  ++e.failures;
  e.last = now;
}

void LoginThrottle::succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

}  // namespace host
