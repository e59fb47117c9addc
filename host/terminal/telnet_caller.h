// One telnet caller of the multi-user host: the telnet options negotiated
// with libtelnet (binary, echo, suppress go-ahead, window size, terminal
// type), the login with the host's accounts, a text menu (the plug-ins,
// the caller's mail, who is online), and the plug-in's dialogs drawn as
// text while a visit runs.
//
// A caller is driven by the telnet server's loop on one thread: bytes in
// (received), a visit step finished (stepDone), the clock (tick); what it
// writes goes to `send`. It holds no thread while the caller looks at a
// dialog: the visit steps on the session core's workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/session/session_core.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_view.h"

struct telnet_t;
union telnet_event_t;

namespace terminal {

struct TelnetCallerSettings {
  std::string hostName = "quillora";
  int idleMinutes = 15;
  std::string peer;  // the client's address, for login throttling
};

class TelnetCaller {
 public:
  // `send` writes bytes to the connection; `wake` is called from any thread
  // when a visit step is done (the loop then calls stepDone on its thread).
  TelnetCaller(host::SessionCore& core, TelnetCallerSettings settings, std::function<void(std::string_view)> send,
               std::function<void()> wake);
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  void received(std::string_view bytes);
  void stepDone();
  // Time passes: the idle limit, a lone Escape.
  void tick();
  // The connection closed: the session ends (its visit with PLUGDESTROY).
  void hungUp();
  // The caller is done and the connection should close.
  bool finished() const { return finished_; }

 private:
  enum class Phase { Login, Password, Menu, Mail, MailMessage, Online, Opening, Visit, Stepping, Done };
  using Clock = std::chrono::steady_clock;

  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void event(telnet_event_t* event);
  void keys(std::string_view bytes);
  void key(const Key& key);
  void write(std::string_view bytes);
  void text(const std::string& utf8Lines);  // a line-oriented text, LF becomes CR LF
  void clear();
  void showMenu();
  void showMail();
  void showMessage(std::size_t index);
  void showOnline();
  void showVisit();
  void drawVisit(bool whole);
  void finish(const std::string& farewell);
  bool stillLoggedIn();
  std::string cp1252(const std::string& bytes) const;  // as the caller's terminal shows it

  host::SessionCore& core_;
  TelnetCallerSettings settings_;
  std::function<void(std::string_view)> send_;
  std::function<void()> wake_;
  telnet_t* telnet_ = nullptr;
  ViewOptions view_;
  bool sizeKnown_ = false;
  KeyDecoder decoder_;
  Phase phase_ = Phase::Login;
  std::string login_, line_;
  int failures_ = 0;
  std::string token_;
  std::shared_ptr<host::Session> session_;
  std::shared_ptr<host::Visit> visit_;
  std::unique_ptr<ScreenView> screen_;
  std::unique_ptr<TextCanvas> shown_;
  std::vector<host::StoredMessage> mail_;
  Clock::time_point lastKey_ = Clock::now();
  Clock::time_point lastByte_ = Clock::now();
  bool finished_ = false;
};

}  // namespace terminal
