#include "host/cli/dbf_layout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/little_endian.h"

namespace host {
namespace {

using common::readUint32;
using common::readUint16;

}  // namespace

std::optional<DbfLayout> readDbfLayout(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + " does not exist or is not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  DbfLayout layout;
  layout.fileSize = std::filesystem::file_size(path, ec);
  unsigned char head[12];
  if (ec || layout.fileSize < sizeof head || !in.read(reinterpret_cast<char*>(head), sizeof head)) {
    error = path + " is " + std::to_string(layout.fileSize) +
            " bytes long, too short for a dBASE header (the counts lie in its first 12 bytes)";
    return std::nullopt;
  }
  layout.version = head[0];
  layout.recordCount = readUint32(head + 4);
  layout.headerLength = readUint16(head + 8);
  layout.recordLength = readUint16(head + 10);
  layout.fieldCount = std::max(0, std::min(255, layout.headerLength / 32 - 1));
  for (int i = 0; i < layout.fieldCount; ++i) {
    const std::uintmax_t at = 32u + 32u * static_cast<unsigned>(i);
    if (at + 17 > layout.fileSize) break;
    unsigned char d[17];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(d), sizeof d)) break;
    DbfFieldLayout f;
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    f.type = static_cast<char>(d[11]);
    f.length = d[16];
    layout.fields.push_back(f);
  }
  if (layout.recordLength > 0 && layout.fileSize > layout.headerLength)
    layout.recordsHeld = (layout.fileSize - layout.headerLength) / layout.recordLength;
  return layout;
}

DbfRecordReader::DbfRecordReader(const std::string& path, const DbfLayout& layout)
    : in_(path, std::ios::binary), layout_(layout) {}

std::optional<std::string> DbfRecordReader::record(std::uint64_t index) {
  if (!in_ || layout_.recordLength == 0 || index >= layout_.recordsHeld) return std::nullopt;
  const std::uint64_t at = layout_.headerLength + index * layout_.recordLength;
  std::string bytes(layout_.recordLength, '\0');
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(at));
  if (!in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

std::vector<std::string> recordFields(const std::string& record, const DbfLayout& layout, int count) {
  std::vector<std::string> out;
  std::size_t at = 1;  // past the deletion flag
  for (int i = 0; i < count; ++i) {
    const std::size_t length = i < static_cast<int>(layout.fields.size()) ? layout.fields[i].length : 0;
    std::string text = at < record.size() ? record.substr(at, length) : std::string();
    // The plug-in ends each field text at its first zero byte.
    text.resize(strnlen(text.c_str(), text.size()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.push_back(std::move(text));
    at += length;
  }
  return out;
}

long textToLong(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool isNumberText(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

}  // namespace host
