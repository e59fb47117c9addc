#include "host/store/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstring>

namespace host::pg {
namespace {

// Type oids of the built-in types used here (stable across releases).
constexpr Oid BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, TextOid = 25, OidOid = 26;

std::string oneLine(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

std::uint64_t bigEndian(const char* p, int length) {
  std::uint64_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

Params& Params::bytes(std::string_view value) {
  values_.emplace_back(value);
  types_.push_back(ByteaOid);
  return *this;
}

Params& Params::integer(std::int64_t value) {
  std::string v(8, '\0');
  auto u = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i, u >>= 8) v[static_cast<std::size_t>(i)] = static_cast<char>(u & 0xff);
  values_.push_back(std::move(v));
  types_.push_back(Int8Oid);
  return *this;
}

Params& Params::boolean(bool value) {
  values_.emplace_back(1, value ? '\1' : '\0');
  types_.push_back(BoolOid);
  return *this;
}

Params& Params::text(std::string_view value) {
  values_.emplace_back(value);
  types_.push_back(TextOid);
  return *this;
}

void Result::Clear::operator()(pg_result* r) const { PQclear(r); }

Result::Result(pg_result* result, std::string error, bool connectionLost)
    : result_(result), error_(std::move(error)), connectionLost_(connectionLost) {}

std::string Result::sqlState() const {
  if (!result_) return {};
  const char* s = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
  return s ? s : "";
}

int Result::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

std::int64_t Result::affected() const {
  if (!result_) return 0;
  const char* n = PQcmdTuples(result_.get());
  return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

bool Result::isNull(int row, int column) const {
  return !result_ || row >= rows() || PQgetisnull(result_.get(), row, column);
}

std::int64_t Result::integer(int row, int column) const {
  if (isNull(row, column)) return 0;
  const char* p = PQgetvalue(result_.get(), row, column);
  const int length = PQgetlength(result_.get(), row, column);
  switch (PQftype(result_.get(), column)) {
    case BoolOid:
      return length >= 1 && p[0] != 0;
    case Int2Oid:
      return length == 2 ? static_cast<std::int16_t>(bigEndian(p, 2)) : 0;
    case Int4Oid:
      return length == 4 ? static_cast<std::int32_t>(bigEndian(p, 4)) : 0;
    case OidOid:
      return length == 4 ? static_cast<std::int64_t>(bigEndian(p, 4)) : 0;
    case Int8Oid:
      return length == 8 ? static_cast<std::int64_t>(bigEndian(p, 8)) : 0;
    default:
      return 0;
  }
}

std::string Result::bytes(int row, int column) const {
  if (isNull(row, column)) return {};
  const Oid type = PQftype(result_.get(), column);
  if (type != ByteaOid && type != TextOid) return {};
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::unique_ptr<Connection> Connection::open(const std::string& conninfo, std::string& error) {
  // Defaults first: the connection string's own settings override them.
  // A server that cannot be reached is given up on after a few seconds,
  // and a TCP connection to a server that vanished is noticed in about
  // half a minute instead of hanging.
  const char* keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                            "application_name", "dbname", nullptr};
  const char* values[] = {"5", "15", "5", "3", "quillora-host", conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (!conn) {
    error = "cannot connect to " + describeConninfo(conninfo) + ": out of memory";
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    error = "cannot connect to " + describeConninfo(conninfo) + ": " + oneLine(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  // The server's notices ("relation already exists, skipping", "terminating
  // connection") are not for the host's output.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<Connection>(new Connection(conn));
}

Connection::~Connection() { PQfinish(conn_); }

Result Connection::exec(const char* sql, const Params& params) {
  const int n = params.size();
  std::vector<const char*> values(static_cast<std::size_t>(n));
  std::vector<int> lengths(static_cast<std::size_t>(n));
  std::vector<int> formats(static_cast<std::size_t>(n), 1);
  for (int i = 0; i < n; ++i) {
    const auto& v = params.values()[static_cast<std::size_t>(i)];
    values[static_cast<std::size_t>(i)] = v.data();
    lengths[static_cast<std::size_t>(i)] = static_cast<int>(v.size());
  }
  PGresult* r = PQexecParams(conn_, sql, n, params.types().data(), values.data(), lengths.data(), formats.data(), 1);
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Result(r, {}, false);
  std::string error = oneLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
  if (error.empty()) error = oneLine(PQerrorMessage(conn_));
  if (error.empty()) error = "the statement failed";
  const bool lost = PQstatus(conn_) != CONNECTION_OK;
  return Result(r, std::move(error), lost);
}

Result Connection::execScript(const char* sql) {
  PGresult* r = PQexec(conn_, sql);
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Result(r, {}, false);
  std::string error = oneLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
  if (error.empty()) error = "the statements failed";
  return Result(r, std::move(error), PQstatus(conn_) != CONNECTION_OK);
}

bool Connection::ready() {
  if (PQstatus(conn_) == CONNECTION_OK) {
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) PQconsumeInput(conn_);
  }
  if (PQstatus(conn_) == CONNECTION_OK) return true;
  PQreset(conn_);
  return PQstatus(conn_) == CONNECTION_OK;
}

bool Connection::healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

int Connection::socket() const { return PQsocket(conn_); }

bool Connection::consumeInput() { return PQconsumeInput(conn_) == 1 && PQstatus(conn_) == CONNECTION_OK; }

std::optional<Notification> Connection::nextNotification() {
  PGnotify* n = PQnotifies(conn_);
  if (!n) return std::nullopt;
  Notification out{n->relname ? n->relname : "", n->extra ? n->extra : ""};
  PQfreemem(n);
  return out;
}

std::string Connection::describe() const {
  const char* host = PQhost(conn_);
  const char* port = PQport(conn_);
  return std::string("database ") + (PQdb(conn_) ? PQdb(conn_) : "?") + " on " + (host ? host : "?") +
         (port && *port ? std::string(":") + port : std::string());
}

std::string describeConninfo(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    if (error) PQfreemem(error);
    return "the PostgreSQL database (an unreadable connection string)";
  }
  std::string db, host, port;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "dbname") == 0) db = o->val;
    if (std::strcmp(o->keyword, "host") == 0) host = o->val;
    if (std::strcmp(o->keyword, "port") == 0) port = o->val;
  }
  PQconninfoFree(options);
  return "PostgreSQL database " + (db.empty() ? std::string("(default)") : db) + " on " +
         (host.empty() ? std::string("the local socket") : host) + (port.empty() ? "" : ":" + port);
}

}  // namespace host::pg
