// The catalogue table as the plug-in reads it: a dBASE III file whose every
// field is taken as text and of whose records only the first three fields
// carry meaning. This is the one statement of those rules; the plug-in's
// catalogue reader, its order records and the host's catalogue tools all
// read through it, so that a check of a table shows exactly what a visit
// will show. Pure code: it is given the bytes and does no I/O.
//
// The header bytes that are read (little-endian):
//
//   offset          size  meaning
//   0               1     version (0x03 dBASE III, 0x83 with memo); only the tools show it
//   4               4     records, the company record included
//   8               2     header length in bytes
//   10              2     record length in bytes, deletion flag included
//   32 + 32 i       11    name of field i, zero-padded; only the tools show it
//   32 + 32 i + 11  1     type of field i; only the tools show it
//   32 + 32 i + 16  1     length of field i
//
// The field count is the header length divided by 32, minus 1 (for a dBASE
// III header: a 32-byte prefix, 32 bytes a field, one terminator byte). At
// most 255 field lengths are kept. The descriptors end at the first one
// whose first byte is the terminator 0x0D, or where the file ends: a field
// count that the header length gives beyond that end (a Visual FoxPro
// backlink, a damaged header) reads its lengths as 0, not as whatever bytes
// follow the terminator.
//
// Records follow the header. Record r (from 0; record 0 is the company
// record: company name, unused, brochure number; records 1 on are the
// listings, list entry n showing record n + 1) begins at header length +
// r × record length with a deletion flag that is never examined. Its
// fields follow in descriptor order, each as long as its descriptor says,
// cut where the record's data (record length - 1 bytes) ends. A field text
// is cut to the buffer that receives it (capacity - 1 bytes), ends at its
// first zero byte and loses its trailing blanks.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::catalog {

// --- The header ------------------------------------------------------------

// The bytes that hold the version and the three counts.
inline constexpr std::size_t CountsSize = 12;
inline constexpr std::size_t DescriptorsAt = 32;
inline constexpr std::size_t DescriptorSize = 32;
inline constexpr std::size_t FieldNameSize = 11;
inline constexpr std::size_t FieldTypeInDescriptor = 11;
inline constexpr std::size_t FieldLengthInDescriptor = 16;
inline constexpr std::uint8_t DescriptorTerminator = 0x0D;
// Field lengths kept, at most.
inline constexpr std::size_t MaxFieldLengths = 255;
// Fields of a record that carry meaning.
inline constexpr std::size_t MeaningfulFields = 3;

struct Header {
  std::uint8_t version = 0;
  std::uint32_t recordCount = 0;  // the company record included
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;  // deletion flag included
};

// The header from the first `size` bytes of the file; bytes the file does
// not hold read as 0.
Header readHeader(const std::uint8_t* bytes, std::size_t size);

// Header length / 32 - 1; 0 below 32. Not capped: it can exceed 255.
std::uint16_t fieldCountOf(std::uint16_t headerLength);

// Descriptors worth reading: the field count, at most MaxFieldLengths.
std::size_t descriptorsToRead(std::uint16_t headerLength);

// The bytes of the descriptors worth reading, from DescriptorsAt on.
std::size_t descriptorBytes(std::uint16_t headerLength);

struct Descriptor {
  std::string_view name;  // up to its first zero byte
  char type = '\0';
  std::uint8_t length = 0;
};

// Descriptor `index` of the descriptor bytes `block` (file offset
// DescriptorsAt on, `size` of them). Nothing at the terminator, or when
// the block does not hold the descriptor through its length byte.
std::optional<Descriptor> descriptorAt(const std::uint8_t* block, std::size_t size, std::size_t index);

// The field lengths as the plug-in keeps them: descriptor i's length for
// every i below descriptorsToRead(headerLength) that comes before the end
// of the descriptors; 0 for the rest. Returns how many came before the
// end.
std::size_t readFieldLengths(const std::uint8_t* block, std::size_t size, std::uint16_t headerLength,
                             std::uint8_t (&lengths)[MaxFieldLengths]);

// --- Records -----------------------------------------------------------------

// The list of the order form has 16-bit indices: a larger catalogue lists
// its first 32,767 listings.
inline constexpr std::uint32_t MaxListings = 32767;

// The file offset of record 1's first field, as the plug-in keeps it: the
// header length plus one, in 16 bits. (A header length of 65,535 wraps
// it to 0; such a table lists nothing.)
std::uint16_t firstFieldOffsetOf(std::uint16_t headerLength);

// File offset of the first field of record `record` (from 0), just past
// its deletion flag, from the kept first-field offset.
std::int64_t firstFieldOf(std::uint16_t firstFieldOffset, std::uint16_t recordLength, std::uint64_t record);

// Records the file holds whole after the header; 0 for a record length of
// 0 or a file shorter than its header.
std::uint64_t wholeRecords(std::uint64_t fileSize, std::uint16_t headerLength, std::uint16_t recordLength);

// Records that are read: the header's count, but no more than the file
// holds whole (a header that claims more is not believed); none when the
// first-field offset wrapped.
std::uint64_t readableRecords(const Header& header, std::uint64_t fileSize);

struct ListingCount {
  std::uint64_t inTable = 0;  // readable records after the company record
  std::uint32_t listed = 0;   // of those, the ones the list takes
};
ListingCount listingCount(const Header& header, std::uint64_t fileSize);

// Where one of the first three fields lies in a record's data (offset
// from the record's first field).
struct Span {
  std::size_t offset = 0;
  std::size_t length = 0;
};
using FieldSpans = std::array<Span, MeaningfulFields>;

// The first three fields, each as long as its length says, cut where the
// record's data (record length - 1 bytes) ends.
FieldSpans fieldSpans(const std::uint8_t* lengths, std::uint16_t recordLength);

// Bytes from a record's first field through its third field's end.
std::size_t spannedBytes(const FieldSpans& spans);

// --- Field texts -------------------------------------------------------------

// The buffers the plug-in reads fields into, terminator included: the
// company record's three fields; a listing's (less the room its listing
// line needs for alignment text); a price, read alone.
inline constexpr std::array<std::size_t, MeaningfulFields> CompanyFieldCapacities = {128, 64, 192};
inline constexpr std::array<std::size_t, MeaningfulFields> ListingFieldCapacities = {128 - 19, 64 - 3, 192};
inline constexpr std::size_t PriceCapacity = 128;
// The item lines of an order record: description and price.
inline constexpr std::size_t ItemDescriptionCapacity = 128;
inline constexpr std::size_t ItemPriceCapacity = 64;

// These four are defined here, inline, since a listing calls them for
// every field of every record.

// A text as a buffer of `capacity` bytes keeps it: `bytes` cut to
// capacity - 1 and ended at the first zero byte.
inline std::string_view cutText(std::string_view bytes, std::size_t capacity) {
  if (capacity == 0) return {};
  const std::size_t n = std::min(bytes.size(), capacity - 1);
  // Eight bytes at a time up to the word holding a zero byte (fields are
  // short, and seldom hold one), then byte by byte.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0) break;
  }
  for (; i < n; ++i)
    if (bytes[i] == '\0') return bytes.substr(0, i);
  return bytes.substr(0, n);
}

// A field as the plug-in keeps it: cutText, then trailing blanks removed.
// Found in one pass, eight bytes at a time: the kept text ends after the
// last byte that is no blank, before the first zero byte. A field has a
// fixed width, so the pass has the same length for every record and only
// the rare zero byte ends it early.
inline std::string_view fieldText(std::string_view bytes, std::size_t capacity) {
  if (capacity == 0) return {};
  const std::size_t n = std::min(bytes.size(), capacity - 1);
  const char* p = bytes.data();
  std::size_t end = 0;  // one past the last byte kept
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t EightBlanks = 0x2020202020202020u;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0) break;  // a zero byte
      const std::uint64_t others = word ^ EightBlanks;  // non-zero where a byte is no blank
      const std::size_t last = i + static_cast<std::size_t>(63 - std::countl_zero(others | 1)) / 8 + 1;
      end = others != 0 ? last : end;
    }
  }
  for (; i < n; ++i) {
    if (p[i] == '\0') break;
    end = p[i] != ' ' ? i + 1 : end;
  }
  return bytes.substr(0, end);
}

// The bytes of field `field` (0 to 2) in the record data `data` (from the
// record's first field; bytes beyond `data` are not there), uncut.
inline std::string_view fieldBytes(std::string_view data, const FieldSpans& spans, std::size_t field) {
  const Span& s = spans[field];
  if (s.offset >= data.size()) return {};
  return data.substr(s.offset, s.length);
}

// Field `field` of the record data, as fieldText keeps it.
inline std::string_view fieldOf(std::string_view data, const FieldSpans& spans, std::size_t field,
                                std::size_t capacity) {
  return fieldText(fieldBytes(data, spans, field), capacity);
}

// The first three fields as a listing keeps them: each span cut to
// capacity - 1 bytes for its buffer, the same for every record of a table.
inline FieldSpans cutSpans(const FieldSpans& spans, const std::array<std::size_t, MeaningfulFields>& capacities) {
  FieldSpans cut = spans;
  for (std::size_t i = 0; i < MeaningfulFields; ++i)
    cut[i].length = capacities[i] > 0 ? std::min(spans[i].length, capacities[i] - 1) : 0;
  return cut;
}

// Bytes past a text's end that textInPieces may read (and ignore); also
// the piece in which a listing line copies its texts.
inline constexpr std::size_t PieceSize = 16;
// The bytes that sixteen-byte pieces of a `length`-byte text reach.
constexpr std::size_t pieceReach(std::size_t length) { return (length + PieceSize - 1) / PieceSize * PieceSize; }

// fieldText of `length` bytes that are already cut to their buffer, found
// sixteen bytes at a time: the text ends after the last byte that is no
// blank, before the first zero byte.
// REQUIRES: the pieceReach(length) bytes at `bytes` can be read.
inline std::string_view textInPieces(const char* bytes, std::size_t length) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i blank = _mm_set1_epi8(' ');
  std::size_t end = 0;
  for (std::size_t i = 0; i < length; i += PieceSize) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // One bit a byte of the piece that belongs to the text.
    const unsigned inText = length - i >= PieceSize ? 0xFFFFu : (1u << (length - i)) - 1;
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, zero))) & inText;
    unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, blank))) & inText;
    if (zeros != 0) others &= (zeros & (0u - zeros)) - 1;  // the bytes before the first zero
    if (others != 0) end = i + 32 - static_cast<std::size_t>(__builtin_clz(others));
    if (zeros != 0) break;
  }
  return std::string_view(bytes, end);
#else
  return fieldText(std::string_view(bytes, length), length + 1);
#endif
}

// The three texts of a table's records, found together. When the bytes
// kept of all three lie within a record's first 64 (as in most tables),
// one pass of four 16-byte pieces marks every zero byte and every byte
// that is no blank, and each text is read off those marks: it ends after
// the last byte that is no blank before the field's first zero byte.
// Otherwise each field is scanned alone (textInPieces).
class FieldScan {
 public:
  // Bytes from a record's first field that texts() may read, past the
  // record's spanned bytes too (pieceReach of the spanned bytes).
  static constexpr std::size_t Reach = 64;

  // `cut`: the spans as cut to their buffers (cutSpans).
  explicit FieldScan(const FieldSpans& cut) : cut_(cut) {
    std::size_t end = 0;
    for (const Span& s : cut_) end = std::max(end, s.offset + s.length);
    together_ = end <= Reach;
    // The bits of each field's bytes among a record's first 64; an empty
    // field has none.
    for (std::size_t i = 0; together_ && i < MeaningfulFields; ++i) {
      const std::uint64_t bits = cut_[i].length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << cut_[i].length) - 1;
      place_[i] = cut_[i].length > 0 ? bits << cut_[i].offset : 0;
    }
  }

  // The three texts of the record whose first field is at `record`.
  // REQUIRES: the max(Reach, pieceReach(spanned bytes)) bytes at `record`
  // can be read.
  [[gnu::always_inline]] void texts(const char* record, std::array<std::string_view, MeaningfulFields>& out) const {
#if defined(__SSE2__)
    if (together_) {
      static_assert(Reach == 4 * PieceSize);
      const auto piece = [record](unsigned k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + k * PieceSize));
      };
      const __m128i p0 = piece(0), p1 = piece(1), p2 = piece(2), p3 = piece(3);
      // One bit a byte that equals `of`: piece k's go to bits 16 k on.
      const auto marks = [&](const __m128i& of) {
        const auto mark = [&of](const __m128i& p, unsigned k) {
          return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(p, of))))
                 << (k * PieceSize);
        };
        return mark(p0, 0) | mark(p1, 1) | mark(p2, 2) | mark(p3, 3);
      };
      // Zero bytes are rare: when the 64 bytes hold none (their smallest
      // byte is no zero), none needs marking.
      const __m128i smallest = _mm_min_epu8(_mm_min_epu8(p0, p1), _mm_min_epu8(p2, p3));
      const bool anyZero = _mm_movemask_epi8(_mm_cmpeq_epi8(smallest, _mm_setzero_si128())) != 0;
      const std::uint64_t zeros = anyZero ? marks(_mm_setzero_si128()) : 0;
      const std::uint64_t others = ~marks(_mm_set1_epi8(' '));
      for (std::size_t i = 0; i < MeaningfulFields; ++i) {
        const std::uint64_t z = zeros & place_[i];
        // The field's bytes that are no blank, before its first zero (all
        // of them when it has none).
        const std::uint64_t kept = others & place_[i] & ((z & (0 - z)) - 1);
        const std::size_t end =
            kept != 0 ? 64 - static_cast<std::size_t>(__builtin_clzll(kept)) : cut_[i].offset;
        out[i] = std::string_view(record + cut_[i].offset, end - cut_[i].offset);
      }
      return;
    }
#endif
    for (std::size_t i = 0; i < MeaningfulFields; ++i) out[i] = textInPieces(record + cut_[i].offset, cut_[i].length);
  }

 private:
  FieldSpans cut_;
  bool together_ = false;
  std::uint64_t place_[MeaningfulFields]{};
};

// --- Numbers -----------------------------------------------------------------

// The company record's third field: nothing when the text is empty, else
// the C library's text-to-long reading of it, cut to 32 bits. A 0 also
// means no brochure.
std::optional<std::int32_t> brochureNumberOf(std::string_view text);

// A price: the text-to-double reading of it (0 when it holds no number).
double priceOf(std::string_view text);

enum class PriceText {
  Number,      // the whole text is the number
  LeadingPart, // a number followed by other text, which is ignored
  NoNumber,    // no number at all: it adds 0
};
PriceText classifyPrice(std::string_view text);

// Listings one order may hold, at most: the order form refuses more, and
// the instance keeps this many selected list entries.
inline constexpr std::size_t MaxSelections = 50;

// From a record length of 77 bytes on (MaxSelections records no longer fit
// the original program's 3,831-byte working area), the plug-in warns the
// operator at every visit.
inline constexpr std::uint16_t WarnedRecordLength = 3831 / MaxSelections + 1;
inline constexpr bool recordLengthWarns(std::uint16_t recordLength) { return recordLength >= WarnedRecordLength; }

}  // namespace common::catalog
