#include "host/terminal/telnet_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "host/terminal/telnet_caller.h"

namespace terminal {
namespace {

using common::Status;

constexpr std::size_t MaxCallers = 200;
constexpr std::size_t MaxPendingOutput = 4 << 20;  // a caller who reads nothing is let go

struct Connection {
  int fd = -1;
  std::string out;  // bytes waiting to be written
  std::unique_ptr<TelnetCaller> caller;
};

class Server : public TelnetServer {
 public:
  Server(host::SessionCore& core, TelnetServerOptions options) : core_(core), options_(std::move(options)) {}
  ~Server() override { stop(); }

  Status listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return Status::failed(std::string("telnet: cannot make a socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    if (::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1)
      return Status::invalid("telnet: the address " + options_.address + " is not an IPv4 address");
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      return Status::unavailable("telnet: cannot listen on " + options_.address + ":" +
                                 std::to_string(options_.port) + ": " + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return Status::failed("telnet: cannot make a pipe");
    thread_ = std::thread([this] { loop(); });
    return Status::ok();
  }

  std::uint16_t port() const override { return port_; }

  void stop() override {
    if (stopping_.exchange(true)) return;
    poke();
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    for (int& fd : wake_)
      if (fd >= 0) ::close(fd), fd = -1;
  }

 private:
  void poke() {
    if (wake_[1] >= 0) {
      const char b = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
    }
  }

  void accept() {
    for (;;) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      if (connections_.size() >= MaxCallers) {
        const char busy[] = "\r\nThe board is full; please call again later.\r\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, busy, sizeof busy - 1);
        ::close(fd);
        continue;
      }
      char address[INET_ADDRSTRLEN] = "";
      ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
      const std::uint64_t id = nextId_++;
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      Connection* raw = c.get();
      TelnetCallerSettings settings{options_.hostName, options_.idleMinutes, address};
      connections_[id] = std::move(c);
      raw->caller = std::make_unique<TelnetCaller>(
          core_, settings, [raw](std::string_view bytes) { raw->out.append(bytes); },
          [this, id] {
            {
              std::lock_guard lock(readyMutex_);
              ready_.insert(id);
            }
            poke();
          });
    }
  }

  void flush(Connection& c) {
    while (!c.out.empty()) {
      const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      c.out.erase(0, static_cast<std::size_t>(n));
    }
  }

  void loop() {
    while (!stopping_) {
      std::vector<pollfd> fds;
      std::vector<std::uint64_t> ids;
      fds.push_back({listener_, POLLIN, 0});
      fds.push_back({wake_[0], POLLIN, 0});
      for (auto& [id, c] : connections_) {
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        ids.push_back(id);
      }
      ::poll(fds.data(), fds.size(), 100);
      if (stopping_) break;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      std::set<std::uint64_t> ready;
      {
        std::lock_guard lock(readyMutex_);
        ready.swap(ready_);
      }
      for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = connections_.find(ids[i]);
        if (it == connections_.end()) continue;
        Connection& c = *it->second;
        bool gone = false;
        if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buffer[4096];
          const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
          if (n > 0) c.caller->received(std::string_view(buffer, static_cast<std::size_t>(n)));
          else if (n == 0 || (errno != EAGAIN && errno != EINTR)) gone = true;
        }
        if (gone) {
          c.caller->hungUp();
          ::close(c.fd);
          connections_.erase(it);
          continue;
        }
      }
      for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = *it->second;
        if (ready.count(it->first)) c.caller->stepDone();
        c.caller->tick();
        flush(c);
        if ((c.caller->finished() && c.out.empty()) || c.out.size() > MaxPendingOutput) {
          c.caller->hungUp();
          ::close(c.fd);
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
      if (fds[0].revents & POLLIN) accept();
    }
    for (auto& [id, c] : connections_) {
      c->caller->hungUp();
      ::close(c->fd);
    }
    connections_.clear();
  }

  host::SessionCore& core_;
  TelnetServerOptions options_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 1;
  std::mutex readyMutex_;
  std::set<std::uint64_t> ready_;
};

}  // namespace

std::unique_ptr<TelnetServer> startTelnetServer(host::SessionCore& core, TelnetServerOptions options,
                                                common::Status& status) {
  auto server = std::make_unique<Server>(core, std::move(options));
  status = server->listen();
  if (!status) return nullptr;
  return server;
}

}  // namespace terminal
