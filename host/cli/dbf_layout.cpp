#include "host/cli/dbf_layout.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace host {
namespace catalog = common::catalog;
namespace {

// Up to `n` bytes at `offset`: what the file holds there, maybe fewer.
std::string bytesAt(std::ifstream& in, std::uint64_t offset, std::size_t n) {
  std::string bytes(n, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return {};
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

const std::uint8_t* asBytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

catalog::Header DbfLayout::header() const {
  catalog::Header h;
  h.version = version;
  h.recordCount = recordCount;
  h.headerLength = headerLength;
  h.recordLength = recordLength;
  return h;
}

common::Status readDbfLayout(const std::string& path, DbfLayout& layout) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return common::Status::notFound(path + " does not exist or is not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::Status::unusable("cannot open " + path + ": " + std::strerror(errno));
  layout = DbfLayout();
  layout.fileSize = std::filesystem::file_size(path, ec);
  const std::string counts = bytesAt(in, 0, catalog::CountsSize);
  if (ec || counts.size() < catalog::CountsSize)
    return common::Status::unusable(path + " is " + std::to_string(layout.fileSize) +
                                    " bytes long, too short for a dBASE header (the counts lie in its first 12 bytes)");
  const catalog::Header h = catalog::readHeader(asBytes(counts), counts.size());
  layout.version = h.version;
  layout.recordCount = h.recordCount;
  layout.headerLength = h.headerLength;
  layout.recordLength = h.recordLength;
  layout.fieldCount = catalog::fieldCountOf(h.headerLength);

  const std::string block = bytesAt(in, catalog::DescriptorsAt, catalog::descriptorBytes(h.headerLength));
  const std::size_t taken = catalog::readFieldLengths(asBytes(block), block.size(), h.headerLength, layout.fieldLengths);
  for (std::size_t i = 0; i < taken; ++i) {
    const catalog::Descriptor d = *catalog::descriptorAt(asBytes(block), block.size(), i);
    layout.fields.push_back(DbfFieldLayout{std::string(d.name), d.type, d.length});
  }
  layout.recordsHeld = catalog::wholeRecords(layout.fileSize, h.headerLength, h.recordLength);
  return common::Status::ok();
}

DbfRecordReader::DbfRecordReader(const std::string& path, const DbfLayout& layout)
    : in_(path, std::ios::binary), layout_(layout) {}

std::optional<std::string> DbfRecordReader::record(std::uint64_t index) {
  if (!in_ || layout_.recordLength == 0 || index >= layout_.recordsHeld) return std::nullopt;
  std::string bytes = bytesAt(in_, layout_.headerLength + index * layout_.recordLength, layout_.recordLength);
  if (bytes.size() != layout_.recordLength) return std::nullopt;
  return bytes;
}

std::array<std::string, 3> DbfRecordReader::fields(std::uint64_t index, const std::array<std::size_t, 3>& capacities) {
  const catalog::FieldSpans spans = layout_.spans();
  const std::int64_t at = catalog::firstFieldOf(layout_.firstFieldOffset(), layout_.recordLength, index);
  const std::string data = in_ ? bytesAt(in_, static_cast<std::uint64_t>(at), catalog::spannedBytes(spans)) : "";
  std::array<std::string, 3> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::string(catalog::fieldOf(data, spans, i, capacities[i]));
  return out;
}

std::array<std::string, 3> recordFields(const std::string& record, const DbfLayout& layout,
                                        const std::array<std::size_t, 3>& capacities) {
  const std::string_view data = record.empty() ? std::string_view() : std::string_view(record).substr(1);
  const catalog::FieldSpans spans = layout.spans();
  std::array<std::string, 3> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::string(catalog::fieldOf(data, spans, i, capacities[i]));
  return out;
}

}  // namespace host
