#include "host/terminal/telnet_caller.h"

#include <libtelnet.h>
#include <strings.h>

#include <algorithm>

namespace terminal {
namespace {

const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},   // the host echoes; the client does not
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},      // character at a time, no go-aheads
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},   // eight-bit characters both ways
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},     // the window size
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},    // the terminal type
    {-1, 0, 0}};

// Terminal types that show code page 437 (BBS terminals and the PC
// console); every other terminal is taken to show UTF-8.
bool showsCp437(const std::string& type) {
  for (const char* t : {"ansi", "ansi-bbs", "pcansi", "syncterm", "cp437", "scoansi", "netrunner"})
    if (::strcasecmp(type.c_str(), t) == 0) return true;
  return false;
}

std::string menuKey(std::size_t i) { return i < 9 ? std::to_string(i + 1) : std::string(1, char('A' + (i - 9))); }

}  // namespace

TelnetCaller::TelnetCaller(host::SessionCore& core, TelnetCallerSettings settings,
                           std::function<void(std::string_view)> send, std::function<void()> wake)
    : core_(core), settings_(std::move(settings)), send_(std::move(send)), wake_(std::move(wake)) {
  view_.encoding = Encoding::Utf8;
  decoder_ = KeyDecoder(view_.encoding);
  telnet_ = telnet_init(Options, &TelnetCaller::onEvent, 0, this);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  text("\n" + settings_.hostName + " (Quillora) - log in with your account of the shop.\n\nLogin: ");
}

TelnetCaller::~TelnetCaller() {
  hungUp();
  if (telnet_) telnet_free(telnet_);
}

void TelnetCaller::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCaller*>(self)->event(event);
}

void TelnetCaller::event(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA:
      keys(std::string_view(ev->data.buffer, ev->data.size));
      break;
    case TELNET_EV_SEND:
      send_(std::string_view(ev->data.buffer, ev->data.size));
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_IS && ev->ttype.name) {
        view_.encoding = showsCp437(ev->ttype.name) ? Encoding::Cp437 : Encoding::Utf8;
        // A terminal without cursor movement (or a screen reader's) gets
        // the plain screens: one control a line, no boxes or colours.
        view_.plain = ::strcasecmp(ev->ttype.name, "dumb") == 0 || ::strcasecmp(ev->ttype.name, "tty") == 0;
        decoder_ = KeyDecoder(view_.encoding);
        if (screen_) drawVisit(true);
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
        const int w = b[0] << 8 | b[1], h = b[2] << 8 | b[3];
        if (w >= 20 && h >= 8) {
          view_.width = std::min(w, 250);
          view_.height = std::min(h, 100);
          sizeKnown_ = true;
          if (screen_) {
            screen_->resize(view_.width, view_.height);
            drawVisit(true);
          }
        }
      }
      break;
    case TELNET_EV_ERROR:
      finish("");
      break;
    default:
      break;
  }
}

void TelnetCaller::received(std::string_view bytes) {
  if (finished_) return;
  lastByte_ = Clock::now();
  telnet_recv(telnet_, bytes.data(), bytes.size());
}

void TelnetCaller::write(std::string_view bytes) {
  if (telnet_ && !bytes.empty()) telnet_send(telnet_, bytes.data(), bytes.size());
}

void TelnetCaller::text(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  write(out);
}

void TelnetCaller::clear() { write("\x1b[0m\x1b[2J\x1b[H"); }

std::string TelnetCaller::cp1252(const std::string& bytes) const {
  std::string out;
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '\r' || b == '\n' || b == '\t') {
      out += c == '\t' ? ' ' : c;
      continue;
    }
    appendEncoded(out, fromCp1252(b), view_.encoding);
  }
  return out;
}

void TelnetCaller::keys(std::string_view bytes) {
  for (const Key& k : decoder_.feed(bytes)) {
    if (finished_) return;
    key(k);
  }
}

void TelnetCaller::tick() {
  if (finished_) return;
  if (decoder_.waiting() && Clock::now() - lastByte_ > std::chrono::milliseconds(100))
    for (const Key& k : decoder_.pause()) key(k);
  if (session_ && Clock::now() - lastKey_ >= std::chrono::minutes(settings_.idleMinutes)) {
    core_.logOut(token_);
    session_.reset();
    visit_.reset();
    finish("\nIdle too long: you have been logged out.\n");
  }
}

bool TelnetCaller::stillLoggedIn() {
  // A key counts as activity for the core's idle limit, as a web request does.
  if (!session_) return false;
  if (core_.resume(token_)) return true;
  session_.reset();
  visit_.reset();
  finish("\nYour session has ended (idle too long, or logged out elsewhere).\n");
  return false;
}

void TelnetCaller::finish(const std::string& farewell) {
  if (finished_) return;
  if (!farewell.empty()) {
    write("\x1b[0m\x1b[?25h");
    text(farewell);
  }
  finished_ = true;
  phase_ = Phase::Done;
}

void TelnetCaller::hungUp() {
  if (session_) core_.logOut(token_);
  session_.reset();
  visit_.reset();
  finished_ = true;
}

void TelnetCaller::showMenu() {
  phase_ = Phase::Menu;
  screen_.reset();
  shown_.reset();
  if (session_) session_->setDoing("main menu");
  clear();
  std::string menu = settings_.hostName + " - main menu (node " + std::to_string(session_->node()) + ", " +
                     session_->account().login + ")\n\n";
  const auto& plugins = core_.plugins();
  for (std::size_t i = 0; i < plugins.size(); ++i) menu += "  " + menuKey(i) + ")  " + plugins[i].menuName + "\n";
  menu += "  M)  Read your mail\n  W)  Who is online\n  G)  Goodbye\n\nYour choice: ";
  text(menu);
  write("\x1b[?25h");
}

void TelnetCaller::showMail() {
  phase_ = Phase::Mail;
  session_->setDoing("mail");
  mail_ = core_.store().messages(static_cast<std::int32_t>(session_->account().user.number));
  clear();
  std::string out = "Your mail (" + std::to_string(mail_.size()) + (mail_.size() == 1 ? " message" : " messages") +
                    ")\n\n";
  text(out);
  for (std::size_t i = 0; i < mail_.size() && i < 9; ++i) {
    const std::size_t at = mail_.size() - 1 - i;  // newest first
    text("  " + std::to_string(i + 1) + ")  ");
    write(cp1252(mail_[at].subject));
    text("  (from user " + std::to_string(mail_[at].fromUser) + ")\n");
  }
  text("\nA number reads that message; Enter goes back to the menu: ");
}

void TelnetCaller::showMessage(std::size_t index) {
  phase_ = Phase::MailMessage;
  const host::StoredMessage& m = mail_[mail_.size() - 1 - index];
  clear();
  write(cp1252("Subject: " + m.subject + "\r\n\r\n"));
  std::string body = m.body;
  // Bodies break lines with CR LF; a lone CR or LF is a line break too.
  // Tabs go to the next of the 8-column stops.
  std::string lines;
  std::size_t column = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') {
      lines += "\r\n";
      column = 0;
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else if (body[i] == '\t') {
      const std::size_t next = (column / 8 + 1) * 8;
      lines.append(next - column, ' ');
      column = next;
    } else {
      lines += body[i];
      ++column;
    }
  }
  write(cp1252(lines));
  text("\n\nEnter goes back to your mail: ");
}

void TelnetCaller::showOnline() {
  phase_ = Phase::Online;
  clear();
  session_->setDoing("who is online");
  text("Who is online\n\n  Node  Name                      Doing\n");
  for (const host::OnlineUser& u : core_.online()) {
    std::string node = std::to_string(u.node);
    node.insert(0, node.size() < 4 ? 4 - node.size() : 0, ' ');
    std::string name = u.name;
    name.resize(std::max<std::size_t>(name.size(), 24), ' ');
    text("  " + node + "  ");
    write(cp1252(name));
    text("  ");
    write(cp1252(u.doing));
    text("\n");
  }
  text("\nEnter goes back to the menu: ");
}

void TelnetCaller::showVisit() {
  if (!visit_ || visit_->over()) {
    visit_.reset();
    if (session_) session_->closeVisit();
    showMenu();
    return;
  }
  phase_ = Phase::Visit;
  visit_->read([this](const alchemw::Screen& s) { screen_ = std::make_unique<ScreenView>(s, view_); });
  drawVisit(true);
}

void TelnetCaller::drawVisit(bool whole) {
  if (!screen_) return;
  TextCanvas next = screen_->draw();
  write(drawCanvas(next, whole || !shown_ ? nullptr : shown_.get(), DrawOptions{view_.encoding, !view_.plain}));
  shown_ = std::make_unique<TextCanvas>(std::move(next));
}

void TelnetCaller::stepDone() {
  if (finished_ || (phase_ != Phase::Opening && phase_ != Phase::Stepping)) return;
  showVisit();
}

void TelnetCaller::key(const Key& k) {
  using K = Key::Kind;
  lastKey_ = Clock::now();
  switch (phase_) {
    case Phase::Login:
    case Phase::Password: {
      if (k.kind == K::Char) {
        if (line_.size() < 64) {
          line_ += static_cast<char>(k.ch);
          if (phase_ == Phase::Login) write(cp1252(std::string(1, static_cast<char>(k.ch))));
        }
        return;
      }
      if (k.kind == K::Backspace && !line_.empty()) {
        line_.pop_back();
        if (phase_ == Phase::Login) write("\b \b");
        return;
      }
      if (k.kind != K::Enter) return;
      if (phase_ == Phase::Login) {
        login_ = line_;
        line_.clear();
        phase_ = Phase::Password;
        text("\nPassword: ");
        return;
      }
      const std::string password = line_;
      line_.clear();
      host::LoginResult r = core_.logIn(login_, password, settings_.peer);
      if (!r.status) {
        ++failures_;
        std::string why = "\n" + r.status.message();
        if (why.size() > 1) why[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[1])));
        if (r.retryAfterSeconds > 0) why += " (try again in " + std::to_string(r.retryAfterSeconds) + " s)";
        if (failures_ >= 3) {
          finish(why + "\nGoodbye.\n");
          return;
        }
        phase_ = Phase::Login;
        text(why + "\n\nLogin: ");
        return;
      }
      token_ = r.token;
      session_ = r.session;
      showMenu();
      return;
    }
    case Phase::Menu: {
      if (!stillLoggedIn()) return;
      if (k.kind != K::Char) return;
      const char c = static_cast<char>(std::toupper(k.ch));
      const auto& plugins = core_.plugins();
      for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (menuKey(i) != std::string(1, c)) continue;
        phase_ = Phase::Opening;
        text(std::string(1, c) + "\nOpening " + plugins[i].menuName + "...\n");
        const common::Status s = session_->open(i, wake_);
        if (!s) {
          text(s.message() + "\n");
          showMenu();
          return;
        }
        visit_ = session_->visit();
        return;
      }
      if (c == 'M') showMail();
      else if (c == 'W') showOnline();
      else if (c == 'G') {
        core_.logOut(token_);
        session_.reset();
        finish("G\nGoodbye, and thank you for calling.\n");
      }
      return;
    }
    case Phase::Mail:
      if (!stillLoggedIn()) return;
      if (k.kind == K::Enter || k.kind == K::Escape) showMenu();
      else if (k.kind == K::Char && k.ch >= '1' && k.ch <= '9' &&
               static_cast<std::size_t>(k.ch - '1') < std::min<std::size_t>(mail_.size(), 9))
        showMessage(static_cast<std::size_t>(k.ch - '1'));
      return;
    case Phase::MailMessage:
      if (!stillLoggedIn()) return;
      if (k.kind == K::Enter || k.kind == K::Escape) showMail();
      return;
    case Phase::Online:
      if (!stillLoggedIn()) return;
      if (k.kind == K::Enter || k.kind == K::Escape) showMenu();
      return;
    case Phase::Visit: {
      if (!stillLoggedIn() || !screen_) return;
      const KeyOutcome out = screen_->handle(k);
      if (out.kind == KeyOutcome::Kind::Pressed) {
        std::shared_ptr<ScreenView> view(screen_.release());
        const std::int16_t button = out.button;
        phase_ = Phase::Stepping;
        if (!visit_ || !visit_->answer(visit_->screenNumber(),
                                       [view, button](alchemw::Screen& s) {
                                         view->applyTo(s);
                                         return button;
                                       },
                                       wake_)) {
          showVisit();  // the screen moved on meanwhile: show what is there now
        }
        return;
      }
      drawVisit(out.kind == KeyOutcome::Kind::Redraw);
      return;
    }
    case Phase::Opening:
    case Phase::Stepping:
    case Phase::Done:
      return;
  }
}

}  // namespace terminal
