#include "tests/support/recording_host.h"

#include <stdexcept>

namespace testing_support {

void RecordingHost::press(std::int16_t button) {
  answers.push_back([button](alchemw::Screen&) { return std::optional<std::int16_t>(button); });
}

std::optional<std::int16_t> RecordingHost::answer(std::uint32_t, alchemw::Screen& screen) {
  if (answers.empty()) return std::nullopt;
  Answer a = std::move(answers.front());
  answers.pop_front();
  return a(screen);
}

void RecordingHost::clearRecords() {
  calls.clear();
  entries.clear();
  activity.clear();
  messages.clear();
  boxes.clear();
  dialogs.clear();
  brochures.clear();
  problems.clear();
  titles.clear();
}

std::vector<std::string> RecordingHost::callNames() const {
  std::vector<std::string> names;
  for (const ServiceCall& c : calls) names.emplace_back(c.name);
  return names;
}

std::vector<ServiceCall> RecordingHost::callsNamed(const std::string& name) const {
  std::vector<ServiceCall> out;
  for (const ServiceCall& c : calls)
    if (name == c.name) out.push_back(c);
  return out;
}

namespace {

const alchemw::TraceValue* findArg(const ServiceCall& call, const std::string& name) {
  for (const auto& [n, v] : call.arguments)
    if (name == n) return &v;
  return nullptr;
}

}  // namespace

std::string textArg(const ServiceCall& call, const std::string& name) {
  const alchemw::TraceValue* v = findArg(call, name);
  if (v == nullptr || !std::holds_alternative<std::string>(*v))
    throw std::runtime_error(std::string(call.name) + " has no text argument " + name);
  return std::get<std::string>(*v);
}

std::int64_t intArg(const ServiceCall& call, const std::string& name) {
  const alchemw::TraceValue* v = findArg(call, name);
  if (v == nullptr || !std::holds_alternative<std::int64_t>(*v))
    throw std::runtime_error(std::string(call.name) + " has no number argument " + name);
  return std::get<std::int64_t>(*v);
}

std::int64_t intResult(const ServiceCall& call) {
  if (!call.result || !std::holds_alternative<std::int64_t>(*call.result))
    throw std::runtime_error(std::string(call.name) + " has no number result");
  return std::get<std::int64_t>(*call.result);
}

}  // namespace testing_support
