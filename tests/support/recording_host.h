// A host application for tests: it supplies a caller from its fields,
// answers screens from a queue of scripted answers, and records every
// service call, entry-point call and notification.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/services/host_application.h"

namespace testing_support {

using alchemw::ServiceCall;

class RecordingHost : public alchemw::HostApplication {
 public:
  using Answer = std::function<std::optional<std::int16_t>(alchemw::Screen&)>;

  // Installed as the host application while it lives; the one installed
  // before comes back after it.
  RecordingHost() = default;

  // What the host supplies.
  alchemw::UserRecord userRecord;
  std::uint16_t node = 1;
  std::string commandLineText;
  std::optional<std::int32_t> clock;  // absent: the real clock
  std::deque<Answer> answers;         // taken from the front; empty: caller gone

  // Queues an answer that presses `button` without changing anything.
  void press(std::int16_t button);

  // What it recorded.
  std::vector<ServiceCall> calls;      // host-service calls, in order
  std::vector<ServiceCall> entries;    // entry-point calls made by a driver
  std::vector<std::string> activity;   // activity lines
  std::vector<alchemw::SentMessage> messages;
  std::vector<alchemw::MessageBox> boxes;
  std::vector<alchemw::Dialog> dialogs;  // copies, as shown
  std::vector<std::int32_t> brochures;
  std::vector<std::string> problems;
  std::vector<std::string> titles;

  void clearRecords();
  // The names of the recorded service calls, in order.
  std::vector<std::string> callNames() const;
  // The recorded calls named `name`.
  std::vector<ServiceCall> callsNamed(const std::string& name) const;

  // Overrides.
  alchemw::UserRecord user(std::uint32_t) override { return userRecord; }
  std::uint16_t nodeNumber(std::uint32_t) override { return node; }
  std::string commandLine(std::uint32_t) override { return commandLineText; }
  std::int32_t now() override { return clock ? *clock : alchemw::realHostDateTime(); }
  std::optional<std::int16_t> answer(std::uint32_t, alchemw::Screen& screen) override;
  void titleSet(std::uint32_t, std::string_view t) override { titles.emplace_back(t); }
  void dialogShown(std::uint32_t, const alchemw::Dialog& d) override { dialogs.push_back(d); }
  void messageBoxShown(std::uint32_t, const alchemw::MessageBox& b) override { boxes.push_back(b); }
  void activityLine(std::uint32_t, std::string_view line) override { activity.emplace_back(line); }
  void messageSent(std::uint32_t, const alchemw::SentMessage& m) override { messages.push_back(m); }
  void brochureRequested(std::uint32_t, std::int32_t n) override { brochures.push_back(n); }
  void hostProblem(std::uint32_t, std::string_view what) override { problems.emplace_back(what); }
  void serviceCalled(const ServiceCall& c) override { calls.push_back(c); }
  void entryCalled(const ServiceCall& c) override { entries.push_back(c); }

 private:
  alchemw::HostApplicationScope installed_{this};
};

// The named argument of a recorded call: its text, or its number.
std::string textArg(const ServiceCall& call, const std::string& name);
std::int64_t intArg(const ServiceCall& call, const std::string& name);
std::int64_t intResult(const ServiceCall& call);

}  // namespace testing_support
