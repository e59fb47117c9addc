// Errors as values on the host side: a kind and one line that says what
// went wrong and names the file or thing concerned. Nothing here throws.
//
// The kinds are few on purpose: each says what the person who ran the
// command can do about it, and one place (exitCodeOf) turns a kind into a
// process exit status.
#pragma once

#include <string>
#include <utility>

namespace common {

class Status {
 public:
  enum class Kind {
    Ok,
    Invalid,      // the input is wrong (a scenario, a CSV row, an argument)
    NotFound,     // a file, account or record that should exist does not
    Unusable,     // it exists but cannot be used (permissions, not a regular file, a newer schema)
    Conflict,     // it already exists (an account name taken, a node number in use)
    Unavailable,  // a service is down for now; the same request may work later ("try again")
    Failed,       // anything else: an I/O error, a plug-in that misbehaved
  };

  Status() = default;
  static Status ok() { return Status(); }
  static Status invalid(std::string m) { return Status(Kind::Invalid, std::move(m)); }
  static Status notFound(std::string m) { return Status(Kind::NotFound, std::move(m)); }
  static Status unusable(std::string m) { return Status(Kind::Unusable, std::move(m)); }
  static Status conflict(std::string m) { return Status(Kind::Conflict, std::move(m)); }
  static Status unavailable(std::string m) { return Status(Kind::Unavailable, std::move(m)); }
  static Status failed(std::string m) { return Status(Kind::Failed, std::move(m)); }

  bool isOk() const { return kind_ == Kind::Ok; }
  explicit operator bool() const { return isOk(); }
  Kind kind() const { return kind_; }
  // One line, empty for Ok.
  const std::string& message() const { return message_; }

 private:
  Status(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_ = Kind::Ok;
  std::string message_;
};

// The exit status of a command that ends with `status`, the one place a
// kind becomes a number: 0 done; 2 wrong use or wrong input, a missing or
// unusable file, something that already exists; 1 the work failed (now,
// or for good).
constexpr int exitCodeOf(Status::Kind kind) {
  switch (kind) {
    case Status::Kind::Ok: return 0;
    case Status::Kind::Invalid:
    case Status::Kind::NotFound:
    case Status::Kind::Unusable:
    case Status::Kind::Conflict: return 2;
    case Status::Kind::Unavailable:
    case Status::Kind::Failed: return 1;
  }
  return 1;
}
inline int exitCodeOf(const Status& status) { return exitCodeOf(status.kind()); }

}  // namespace common
