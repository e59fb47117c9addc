// The session core: what every front end of the multi-user host shares
// (the web pages, telnet callers, the door). It logs callers in, gives each
// a node number and at most one live plug-in instance, steps instances on a
// small pool of worker threads, keeps who is online and sends the
// broadcasts, and tells the operator's views what happens.
//
// Front ends never call a plug-in's entry points themselves. They read what
// is on a caller's screen with Visit::read, put the caller's answer in with
// Visit::answer, and are told when the next screen is ready.
//
// Threads: every method may be called from any thread. One instance never
// has two entry-point calls at once; different callers' instances step
// side by side on the workers. Callbacks (`done`, listeners) run on a
// worker thread and must not block; a front end hands them to its own
// threads (an Asio post, say).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "host/services/host_application.h"
#include "host/store/store.h"

namespace host {

// A plug-in that the host offers on its main menu.
struct PluginEntry {
  std::string menuName;     // "Product listings"
  std::string modulePath;   // the module file
  std::string commandLine;  // the plug-in's command-line argument
};

// What the operator's live views hear about.
struct CoreEvent {
  enum class Kind {
    Activity,      // an activity line (exact bytes in `text`)
    DebugLine,     // a line of the plug-ins' debug output
    Online,        // the online list changed
    Instances,     // an instance started, stepped to another screen, or ended
    Message,       // a mail was stored (`id`)
  };
  Kind kind = Kind::Activity;
  std::uint16_t node = 0;
  std::int64_t id = 0;
  std::string text;
};

// A live instance, as the operator sees it.
struct LiveInstance {
  std::uint32_t handle = 0;
  std::uint16_t node = 0;
  std::string login;
  std::string pluginName;
  std::string showing;       // the dialog's caption or the box's caption
  std::int64_t startedAt = 0;  // Unix seconds
  std::string hostName;
};

// One caller's visit to a plug-in: one instance, from PLUGTYPE to
// PLUGDESTROY.
class Visit {
 public:
  virtual ~Visit() = default;

  virtual std::uint32_t handle() const = 0;
  // Increases with every step; an answer names the screen it answers, so a
  // stale form (a second tab, a resent request) is refused.
  virtual std::uint64_t screenNumber() const = 0;
  // The visit is over: the instance has been destroyed.
  virtual bool over() const = 0;
  // A brochure the plug-in asked to show during the last step, if any.
  virtual std::optional<std::int32_t> brochure() const = 0;

  // Runs `reader` with what is on screen while no step runs (the dialog,
  // or the message box; Kind::Nothing once the visit is over). The reader
  // must not keep the pointers.
  virtual void read(const std::function<void(const alchemw::Screen&)>& reader) const = 0;

  // The caller's answer to screen `screenNumber`: `apply` puts the caller's
  // changes into the dialog (texts, selections, checks) and returns the
  // button pressed; then the instance steps on a worker, and `done` runs
  // when the next screen is ready or the visit is over. Refused (false,
  // nothing changed, `done` not called) when a step is running or
  // `screenNumber` is not the screen on show.
  virtual bool answer(std::uint64_t screenNumber,
                      std::function<std::int16_t(alchemw::Screen&)> apply,
                      std::function<void()> done) = 0;
};

// A logged-in caller.
class Session {
 public:
  virtual ~Session() = default;

  virtual const Account& account() const = 0;
  virtual std::uint16_t node() const = 0;
  // The token every state-changing web request must carry.
  virtual const std::string& csrfToken() const = 0;

  // The live visit, or null.
  virtual std::shared_ptr<Visit> visit() const = 0;
  // Starts plug-in `pluginIndex` of the menu with a fresh handle and this
  // session's node; `done` runs when its first screen is ready. Conflict
  // when a visit is live, Invalid for an index out of range.
  virtual common::Status open(std::size_t pluginIndex, std::function<void()> done) = 0;
  // Ends the live visit with PLUGDESTROY (the caller closed it or left).
  virtual void closeVisit() = 0;

  // What the caller is doing, for the online list ("main menu", "mail").
  virtual void setDoing(std::string doing) = 0;
};

struct LoginResult {
  common::Status status;              // Invalid for a wrong login or password (one text for both)
  std::string token;                  // the new session's cookie value
  std::shared_ptr<Session> session;
  std::int64_t retryAfterSeconds = 0; // when slowed down after failed attempts
};

class SessionCore {
 public:
  virtual ~SessionCore() = default;

  virtual const std::vector<PluginEntry>& plugins() const = 0;

  // Checks the password and makes a new session (a new token every time).
  // Repeated failures slow down further attempts for the login and for
  // `peer` (the client's address). Checking a password takes about a tenth
  // of a second on purpose: call it off the network threads.
  virtual LoginResult logIn(std::string_view login, std::string_view password, std::string_view peer) = 0;
  // The session that `token` belongs to, or null (unknown, expired, logged
  // out). Counts as activity for the idle limit.
  virtual std::shared_ptr<Session> resume(std::string_view token) = 0;
  // Ends the session: its visit is destroyed, its node given back, and it
  // leaves the online list.
  virtual void logOut(std::string_view token) = 0;

  virtual std::vector<OnlineUser> online() const = 0;
  virtual std::vector<LiveInstance> instances() const = 0;
  // The operator ends an instance. False when there is none.
  virtual bool endInstance(std::uint32_t handle) = 0;

  // Live events for the operator's views. Returns an id for unlisten.
  virtual std::uint64_t listen(std::function<void(const CoreEvent&)> listener) = 0;
  virtual void unlisten(std::uint64_t id) = 0;

  virtual Store& store() = 0;
};

}  // namespace host
