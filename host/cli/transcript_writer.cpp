#include "host/cli/transcript_writer.h"

#include <nlohmann/json.hpp>

#include "host/cli/byte_text.h"

namespace host {
namespace {

using nlohmann::ordered_json;

ordered_json valueOf(const alchemw::TraceValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  return bytesToCodePoints(std::get<std::string>(v));
}

ordered_json lineOf(const char* kindKey, const alchemw::ServiceCall& call, bool withNumber) {
  ordered_json line;
  line[kindKey] = call.name;
  if (withNumber) line["no"] = call.number;
  if (call.handle) line["handle"] = *call.handle;
  for (const auto& [name, value] : call.arguments) line[name] = valueOf(value);
  if (call.result) line["result"] = valueOf(*call.result);
  return line;
}

}  // namespace

void TranscriptWriter::entryCalled(const alchemw::ServiceCall& call) {
  out_ << lineOf("entry", call, false).dump() << '\n';
}

void TranscriptWriter::serviceCalled(const alchemw::ServiceCall& call) {
  out_ << lineOf("service", call, true).dump() << '\n';
}

void TranscriptWriter::hostProblem(std::string_view what) {
  ordered_json line;
  line["problem"] = bytesToCodePoints(what);
  out_ << line.dump() << '\n';
}

}  // namespace host
