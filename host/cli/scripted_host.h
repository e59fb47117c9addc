// The host application of `quillora-host visit`: the caller, the clock and
// the answers come from a scenario; what happens goes to a recorder and,
// for mail and activity lines, into the message base.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/cli/scenario.h"
#include "host/cli/visit_recorder.h"
#include "host/services/host_application.h"
#include "host/store/mail_spool.h"
#include "host/store/message_store.h"

namespace host {

class ScriptedHost : public alchemw::HostApplication {
 public:
  // `store` may be null (nothing is kept). A mail that `store` cannot take
  // goes to `spool` when one is given. Installed as the host application
  // while it lives; the one installed before comes back after it.
  ScriptedHost(const Scenario& scenario, VisitRecorder& recorder, MessageStore* store, MailSpool* spool = nullptr);
  ~ScriptedHost() override;
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // Why the visit was stopped: an answer did not fit the screen, or the
  // answers ran out. Empty while every answer fitted.
  const std::string& scriptError() const { return scriptError_; }
  // Something the host could not keep (the message base failed).
  const std::string& storeError() const { return storeError_; }
  // Commits the message-base writes of the step that just ran (the mail and
  // activity lines of one step go in one transaction); a mail whose commit
  // fails goes to the spool. Called before each answer and by the
  // destructor; call it after the visit before reading storeError().
  void endStep();
  // How many answers were used.
  std::size_t answersUsed() const { return next_; }

  alchemw::UserRecord user(std::uint32_t) override { return scenario_.user; }
  std::uint16_t nodeNumber(std::uint32_t) override { return scenario_.node; }
  std::string commandLine(std::uint32_t) override { return scenario_.commandLine; }
  std::int32_t now() override;
  std::optional<std::int16_t> answer(std::uint32_t handle, alchemw::Screen& screen) override;

  void titleSet(std::uint32_t, std::string_view title) override { recorder_.titleSet(title); }
  void dialogShown(std::uint32_t, const alchemw::Dialog& d) override { recorder_.dialogShown(d); }
  void messageBoxShown(std::uint32_t, const alchemw::MessageBox& b) override { recorder_.boxShown(b); }
  void activityLine(std::uint32_t handle, std::string_view line) override;
  void messageSent(std::uint32_t handle, const alchemw::SentMessage& m) override;
  void brochureRequested(std::uint32_t, std::int32_t n) override { recorder_.brochureRequested(n); }
  void fileAppended(std::uint32_t, std::string_view path, std::string_view bytes) override {
    appends_.emplace_back(std::string(path), std::string(bytes));
  }
  // What the instance appended to files, in order: path and exact bytes.
  const std::vector<std::pair<std::string, std::string>>& appends() const { return appends_; }
  void hostProblem(std::uint32_t, std::string_view what) override { recorder_.hostProblem(what); }
  void serviceCalled(const alchemw::ServiceCall& c) override { recorder_.serviceCalled(c); }
  bool observesServiceCalls() const override { return recorder_.wantsServiceCalls(); }
  void entryCalled(const alchemw::ServiceCall& c) override { recorder_.entryCalled(c); }

 private:
  // Applies `a` to the dialog on screen; false (with scriptError_ set) when
  // an item or index does not exist.
  bool apply(const ScenarioAnswer& a, alchemw::Dialog& dialog, std::string& actions);
  bool stop(const ScenarioAnswer& a, const alchemw::Screen& screen, const std::string& why);
  // Opens the step's transaction if none is open.
  void beginStep();
  // A mail the message base could not keep: to the spool, else an error.
  void keepElsewhere(const StoredMessage& stored, std::string error);

  const Scenario& scenario_;
  VisitRecorder& recorder_;
  MessageStore* store_;
  MailSpool* spool_;
  std::vector<StoredMessage> stepMessages_;  // stored in the open step, not yet committed
  bool stepActivity_ = false;                // activity lines stored in the open step
  std::size_t next_ = 0;
  std::vector<std::pair<std::string, std::string>> appends_;
  std::string scriptError_;
  std::string storeError_;
  // Last, so that the host is installed once whole and taken away first.
  alchemw::HostApplicationScope installed_{this};
};

}  // namespace host
