// A thin owner of one libpq connection: statements with bound parameters
// (every value sent in binary, so bytes go as they are and nothing is ever
// spliced into SQL), results read in binary, and notifications.
//
// A connection is used by one thread at a time. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace host::pg {

// The values bound to $1, $2, ... in order.
class Params {
 public:
  Params& bytes(std::string_view value);  // bytea
  Params& integer(std::int64_t value);    // int8
  Params& boolean(bool value);            // bool
  Params& text(std::string_view value);   // text: ASCII the store makes itself

  int size() const { return static_cast<int>(values_.size()); }
  const std::vector<std::string>& values() const { return values_; }
  const std::vector<unsigned>& types() const { return types_; }

 private:
  std::vector<std::string> values_;
  std::vector<unsigned> types_;
};

class Result {
 public:
  Result() = default;
  explicit Result(pg_result* result, std::string error, bool connectionLost);
  Result(Result&&) noexcept = default;
  Result& operator=(Result&&) noexcept = default;

  // The statement ran (a command, or rows).
  bool ok() const { return error_.empty(); }
  // One line: the server's message, or why the statement could not be sent.
  const std::string& error() const { return error_; }
  // The five-character SQLSTATE; empty when the server sent none.
  std::string sqlState() const;
  bool uniqueViolation() const { return sqlState() == "23505"; }
  // The statement failed because the connection is gone (the server went
  // away, or could not be reached).
  bool connectionLost() const { return connectionLost_; }

  int rows() const;
  // Rows a command changed (UPDATE, DELETE, INSERT).
  std::int64_t affected() const;
  bool isNull(int row, int column) const;
  // An int2, int4, int8, oid or bool column; 0 for NULL.
  std::int64_t integer(int row, int column) const;
  // A bytea or text column, as its bytes.
  std::string bytes(int row, int column) const;

 private:
  struct Clear {
    void operator()(pg_result* r) const;
  };
  std::unique_ptr<pg_result, Clear> result_;
  std::string error_;
  bool connectionLost_ = false;
};

struct Notification {
  std::string channel;
  std::string payload;
};

class Connection {
 public:
  // Connects; null with `error` set (one line) when the server cannot be
  // reached or refuses.
  static std::unique_ptr<Connection> open(const std::string& conninfo, std::string& error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result exec(const char* sql, const Params& params = Params());
  // Several statements with no parameters (a schema migration).
  Result execScript(const char* sql);

  // Before a statement is sent: reads what the server sent while the
  // connection was idle (a shutdown notice, say) and reconnects once when
  // it turns out to be gone. False when it is gone and cannot be made
  // again; a statement sent after true was not lost to an old failure.
  bool ready();
  bool healthy() const;

  // The socket to wait on for notifications; -1 when there is none.
  int socket() const;
  // Reads what has arrived; false when the connection is gone.
  bool consumeInput();
  std::optional<Notification> nextNotification();

  // "database quillora on /tmp/x:5432", never the password.
  std::string describe() const;

 private:
  explicit Connection(pg_conn* conn) : conn_(conn) {}
  pg_conn* conn_;
};

// The connection string made fit for messages: the password left out.
std::string describeConninfo(const std::string& conninfo);

}  // namespace host::pg
