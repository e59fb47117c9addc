// The web host's server on real sockets: what a client may send is bounded
// (header size and count, body size, time to send a request), a malformed
// request gets a 4xx page, and keep-alive connections carry several
// requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "host/session/credentials.h"
#include "host/session/host_session_core.h"
#include "host/store/sqlite_store.h"
#include "host/web/web_server.h"
#include "tests/host/cli_process.h"
#include "tests/support/quillora_module.h"
#include "tests/support/sample_board.h"
#include "tests/support/temp_dir.h"

namespace {

using common::Status;

class WebServerTest : public testing_support::SampleBoardTest {
 protected:
  void SetUp() override {
    SampleBoardTest::SetUp();
    if (HasFatalFailure()) return;
    Status status;
    host::CoreSettings settings;
    settings.idleWatch = false;
    core_ = host::createSessionCore(*store_, {{"Product listings", QUILLORA_MODULE_PATH, "CATALOG"}}, settings, status);
    ASSERT_TRUE(core_) << status.message();
    host::WebOptions options;
    options.http.port = 0;
    options.limits.readSeconds = 1;
    options.limits.maxHeaderCount = 20;
    options.limits.maxHeaderBytes = 4096;
    options.limits.maxBodyBytes = 1024;
    server_ = host::createWebServer(*core_, options, status);
    ASSERT_TRUE(server_) << status.message();
    server_->start();
  }
  void TearDown() override {
    if (server_) server_->stop();
    server_.reset();
    core_.reset();
    scope_.reset();
  }

  int connectToServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->port());
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  // Sends `bytes`, then reads until the server closes or `seconds` pass.
  static std::string exchange(int fd, const std::string& bytes, int seconds = 10, bool untilClosed = true) {
    if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        if (!untilClosed && reply.find("\r\n\r\n") != std::string::npos) break;
        continue;
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
  }
  std::string roundTrip(const std::string& request) {
    const int fd = connectToServer();
    std::string reply = exchange(fd, request);
    ::close(fd);
    return reply;
  }

  std::unique_ptr<host::HostSessionCore> core_;
  std::unique_ptr<host::WebServer> server_;
};

TEST_F(WebServerTest, ServesPagesOnAKeptAliveConnection) {
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/");
  const int fd = connectToServer();
  const std::string first = exchange(fd, "GET /login HTTP/1.1\r\nHost: x\r\n\r\n", 5, false);
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("Content-Security-Policy: default-src 'none'; script-src 'self'"), std::string::npos);
  const std::string second = exchange(fd, "GET /assets/app.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(second.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << second;
  EXPECT_NE(second.find("Content-Type: text/css"), std::string::npos);
  ::close(fd);
}

TEST_F(WebServerTest, OversizedOrMalformedRequestsGetA4xxPage) {
  std::string manyHeaders = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 30; ++i) manyHeaders += "X-Field-" + std::to_string(i) + ": 1\r\n";
  manyHeaders += "\r\n";
  const std::string bigHeader = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n";
  const std::string bigBody = "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 5000\r\n\r\n" + std::string(5000, 'a');
  struct Case {
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {manyHeaders, "HTTP/1.1 431 "},
      {bigHeader, "HTTP/1.1 431 "},
      {bigBody, "HTTP/1.1 413 "},
      {"HELLO THERE\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const Case& c : cases) {
    const std::string reply = roundTrip(c.request);
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.request.substr(0, 60) << " -> " << reply.substr(0, 80);
    EXPECT_NE(reply.find("<h1>"), std::string::npos);
  }
  // The server still serves.
  EXPECT_EQ(roundTrip("GET /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(WebServerTest, ASlowClientIsCutOff) {
  const int fd = connectToServer();
  // Half a request, then nothing: the server closes the connection once the
  // time for a whole request (1 second here) is up.
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = exchange(fd, "GET /login HTTP/1.1\r\nHost: x\r\n", 10);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply, "");
  EXPECT_LT(waited, std::chrono::seconds(8));
  ::close(fd);
}

TEST(WebServerOpen, AnAddressInUseOrMalformedIsReported) {
  testing_support::TempDir dir;
  Status status;
  auto store = host::openSqliteStore(dir.path("host.db"), status);
  ASSERT_TRUE(store);
  host::CoreSettings settings;
  settings.idleWatch = false;
  auto core = host::createSessionCore(*store, {}, settings, status);
  ASSERT_TRUE(core) << status.message();
  host::WebOptions options;
  options.http.address = "not-an-address";
  EXPECT_FALSE(host::createWebServer(*core, options, status));
  EXPECT_EQ(status.kind(), Status::Kind::Invalid);
  options.http.address = "127.0.0.1";
  options.http.port = 0;
  options.http.tlsCertificate = dir.path("missing.pem");
  options.http.tlsKey = dir.path("missing.key");
  EXPECT_FALSE(host::createWebServer(*core, options, status));
  EXPECT_NE(status.message().find("missing.pem"), std::string::npos);
  options.http.tlsCertificate.clear();
  options.http.tlsKey.clear();
  auto first = host::createWebServer(*core, options, status);
  ASSERT_TRUE(first) << status.message();
  options.http.port = first->port();
  EXPECT_FALSE(host::createWebServer(*core, options, status));
  EXPECT_EQ(status.kind(), Status::Kind::Unusable);
}

}  // namespace
