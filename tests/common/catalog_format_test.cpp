// The catalogue format rules on small hand-made headers and records.
#include "common/catalog_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace catalog = common::catalog;

// Descriptor bytes for fields of the given lengths, then `tail`.
std::vector<std::uint8_t> descriptors(const std::vector<int>& lengths, const std::vector<std::uint8_t>& tail = {}) {
  std::vector<std::uint8_t> block;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::uint8_t d[32]{};
    d[0] = 'F';
    d[11] = 'C';
    d[16] = static_cast<std::uint8_t>(lengths[i]);
    block.insert(block.end(), d, d + 32);
  }
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

TEST(CatalogFormat, FieldLengthsStopAtTheTerminatorAndTheEndOfTheBytes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::uint16_t headerLength;
    std::size_t taken;
    std::vector<int> first4;
  };
  // After the terminator, bytes that look like a descriptor with a length
  // of 116 at its length byte.
  std::vector<std::uint8_t> afterEnd(64, 0);
  afterEnd[0] = catalog::DescriptorTerminator;
  afterEnd[16] = 116;
  afterEnd[32 + 16] = 116;
  std::vector<std::uint8_t> cutShort = descriptors({10, 20});
  cutShort.resize(cutShort.size() - 16);
  const Case cases[] = {
      {"three fields", descriptors({10, 20, 8}, {0x0D}), 32 + 3 * 32 + 1, 3, {10, 20, 8, 0}},
      {"the header length gives room for more", descriptors({10, 20}, afterEnd), 32 + 4 * 32 + 1, 2, {10, 20, 0, 0}},
      {"the header length gives fewer", descriptors({10, 20, 8}, {0x0D}), 32 + 2 * 32 + 1, 2, {10, 20, 0, 0}},
      {"a descriptor cut before its length byte", cutShort, 32 + 3 * 32 + 1, 1, {10, 0, 0, 0}},
      {"a header below 64 bytes", descriptors({10}), 63, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::uint8_t lengths[catalog::MaxFieldLengths];
    std::memset(lengths, 0xEE, sizeof lengths);
    EXPECT_EQ(catalog::readFieldLengths(c.block.data(), c.block.size(), c.headerLength, lengths), c.taken) << c.what;
    EXPECT_EQ((std::vector<int>{lengths[0], lengths[1], lengths[2], lengths[3]}), c.first4) << c.what;
    EXPECT_EQ(lengths[catalog::MaxFieldLengths - 1], 0) << c.what;
  }
}

TEST(CatalogFormat, AtMost255FieldLengthsAreKeptWhateverTheFieldCount) {
  const std::uint16_t headerLength = 26214;  // 818 fields by the formula
  EXPECT_EQ(catalog::fieldCountOf(headerLength), 818);
  EXPECT_EQ(catalog::descriptorsToRead(headerLength), 255u);
  std::vector<int> many(300, 7);
  const std::vector<std::uint8_t> block = descriptors(many);
  std::uint8_t lengths[catalog::MaxFieldLengths];
  EXPECT_EQ(catalog::readFieldLengths(block.data(), block.size(), headerLength, lengths), 255u);
  EXPECT_EQ(lengths[254], 7);
}

TEST(CatalogFormat, FieldsAreCutAtTheRecordsEnd) {
  const std::uint8_t lengths[3] = {4, 4, 4};
  catalog::FieldSpans s = catalog::fieldSpans(lengths, 1 + 12);
  EXPECT_EQ(s[2].offset, 8u);
  EXPECT_EQ(s[2].length, 4u);
  s = catalog::fieldSpans(lengths, 1 + 6);  // the data ends inside field 2
  EXPECT_EQ(s[1].length, 2u);
  EXPECT_EQ(s[2].offset, 6u);
  EXPECT_EQ(s[2].length, 0u);
  EXPECT_EQ(catalog::spannedBytes(s), 6u);
  EXPECT_EQ(catalog::spannedBytes(catalog::fieldSpans(lengths, 0)), 0u);
}

TEST(CatalogFormat, FieldTextsAreCutThenEndedAtAZeroThenTrimmed) {
  EXPECT_EQ(catalog::fieldText("Widget    ", 128), "Widget");
  EXPECT_EQ(catalog::fieldText("ab  cd", 5), "ab");  // cut to 4, then trimmed
  EXPECT_EQ(catalog::fieldText(std::string("ab\0cd", 5), 128), "ab");
  EXPECT_EQ(catalog::fieldText("    ", 128), "");
  EXPECT_EQ(catalog::cutText("ab  ", 128), "ab  ");
  const std::uint8_t lengths[3] = {3, 2, 4};
  const catalog::FieldSpans spans = catalog::fieldSpans(lengths, 1 + 9);
  EXPECT_EQ(catalog::fieldOf("Cupxx7.5 ", spans, 2, 128), "7.5");
  EXPECT_EQ(catalog::fieldOf("Cup", spans, 2, 128), "");  // the data ends before it
}

// The texts the scan of a whole record finds, as fieldOf finds them one by
// one. The record sits in a buffer whose bytes past it are no blanks and
// no zeros, so a scan that let them in would show them.
std::array<std::string_view, 3> scanned(const std::string& record, const std::uint8_t (&lengths)[3],
                                        std::vector<char>& buffer) {
  const catalog::FieldSpans spans = catalog::fieldSpans(lengths, static_cast<std::uint16_t>(record.size() + 1));
  buffer.assign(record.size() + catalog::FieldScan::Reach + catalog::PieceSize, 'X');
  std::memcpy(buffer.data(), record.data(), record.size());
  std::array<std::string_view, 3> texts;
  catalog::FieldScan(catalog::cutSpans(spans, catalog::ListingFieldCapacities)).texts(buffer.data(), texts);
  return texts;
}

TEST(CatalogFormat, TheRecordScanFindsWhatFieldTextKeeps) {
  struct Case {
    const char* what;
    std::uint8_t lengths[3];
    std::string record;
  };
  const std::string blanks70(70, ' ');
  const std::vector<Case> cases = {
      {"padded texts", {40, 10, 10}, "Atlas of the Sea" + std::string(24, ' ') + "AS-1      " + "     19.99"},
      {"all blank", {40, 10, 10}, std::string(60, ' ')},
      {"a zero ends a text, blanks before it go", {8, 8, 8}, std::string("ab \0cd  \0efgh   12 \0 \0 ", 24)},
      {"a zero first", {4, 4, 4}, std::string("\0abc    x  y", 12)},
      {"texts that fill their fields", {16, 16, 32}, std::string(16, 'a') + std::string(16, 'b') + std::string(32, 'c')},
      {"bytes that are neither blank nor zero", {4, 4, 4}, "\t\xa0\xff\x80" "\x01 \x7f " "  \xe9 "},
      {"empty fields", {0, 5, 0}, "ab   "},
      {"fields past 64 bytes", {40, 30, 10}, std::string(39, 'd') + " " + std::string(29, 'e') + " " + "9.50 \0 777"},
      {"the first text cut to 108 bytes", {200, 10, 10}, std::string(107, 'a') + " b" + std::string(91, 'z') + "c1 " + blanks70.substr(0, 7) + "1.00" + blanks70.substr(0, 6)},
      {"the second cut to 60", {2, 100, 4}, "ab" + std::string(59, 'b') + "   " + std::string(38, 'q') + "0.25"},
      {"a text that ends on a piece's last byte", {16, 16, 16}, std::string(15, 'a') + "b" + std::string(15, 'c') + " " + std::string(16, ' ')},
  };
  std::vector<char> buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<std::string_view, 3> texts = scanned(c.record, c.lengths, buffer);
    const catalog::FieldSpans spans = catalog::fieldSpans(c.lengths, static_cast<std::uint16_t>(c.record.size() + 1));
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(texts[i], catalog::fieldOf(c.record, spans, i, catalog::ListingFieldCapacities[i]));
      // Each text starts where its field does.
      EXPECT_EQ(texts[i].data(), buffer.data() + spans[i].offset);
    }
  }
  // Two of the cases, spelled out.
  EXPECT_EQ(scanned(cases[0].record, cases[0].lengths, buffer)[2], "     19.99");
  EXPECT_EQ(scanned(cases[2].record, cases[2].lengths, buffer)[0], "ab");
}

TEST(CatalogFormat, TheRecordScanAgreesWithFieldTextOnRandomRecords) {
  // Bytes drawn mostly from blanks and zeros, where the scan's edges are.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<char> buffer;
  for (int round = 0; round < 3000; ++round) {
    std::uint8_t lengths[3];
    for (std::uint8_t& l : lengths) l = static_cast<std::uint8_t>(round % 2 == 0 ? next() % 40 : next() % 256);
    // Every fifth record ends before its fields do.
    const std::size_t spanned = static_cast<std::size_t>(lengths[0]) + lengths[1] + lengths[2];
    std::string record(round % 5 == 0 ? spanned - std::min<std::size_t>(spanned, next() % 20) : spanned, ' ');
    for (char& b : record) {
      const std::uint64_t r = next() % 8;
      b = r < 3 ? ' ' : r == 3 ? '\0' : static_cast<char>('a' + r);
    }
    const std::array<std::string_view, 3> texts = scanned(record, lengths, buffer);
    const catalog::FieldSpans spans = catalog::fieldSpans(lengths, static_cast<std::uint16_t>(record.size() + 1));
    for (std::size_t i = 0; i < 3; ++i)
      ASSERT_EQ(texts[i], catalog::fieldOf(record, spans, i, catalog::ListingFieldCapacities[i]))
          << "round " << round << ", field " << i;
  }
}

TEST(CatalogFormat, ListingsAreTheWholeRecordsAfterTheCompanyRecordUpTo32767) {
  struct Case {
    std::uint32_t recordCount;
    std::uint64_t recordsInFile;
    std::uint64_t inTable;
    std::uint32_t listed;
  };
  const Case cases[] = {
      {1, 1, 0, 0},          {0, 5, 0, 0},          {15, 10, 9, 9},
      {32768, 32768, 32767, 32767}, {32769, 32769, 32768, 32767}, {32770, 32770, 32769, 32767},
  };
  for (const Case& c : cases) {
    catalog::Header h;
    h.recordCount = c.recordCount;
    h.headerLength = 97;
    h.recordLength = 25;
    const catalog::ListingCount n = catalog::listingCount(h, 97 + c.recordsInFile * 25 + 24);
    EXPECT_EQ(n.inTable, c.inTable) << c.recordCount;
    EXPECT_EQ(n.listed, c.listed) << c.recordCount;
  }
  catalog::Header wrapped;
  wrapped.recordCount = 3;
  wrapped.headerLength = 0xFFFF;  // header length + 1 wraps to 0 in 16 bits
  wrapped.recordLength = 1;
  EXPECT_EQ(catalog::listingCount(wrapped, 0x20000).inTable, 0u);
}

TEST(CatalogFormat, NumbersReadAsThePluginReadsThem) {
  EXPECT_EQ(catalog::brochureNumberOf(""), std::nullopt);
  EXPECT_EQ(catalog::brochureNumberOf("  42x"), 42);
  EXPECT_EQ(catalog::brochureNumberOf("4294967297"), 1);  // cut to 32 bits
  EXPECT_DOUBLE_EQ(catalog::priceOf("12.50"), 12.5);
  EXPECT_DOUBLE_EQ(catalog::priceOf("0x10"), 0.0);
  struct Case {
    const char* text;
    catalog::PriceText kind;
  };
  for (const Case& c : {Case{"12.50", catalog::PriceText::Number}, Case{" -1e3", catalog::PriceText::Number},
                        Case{"12 each", catalog::PriceText::LeadingPart}, Case{"1e", catalog::PriceText::LeadingPart},
                        Case{"inf", catalog::PriceText::NoNumber}, Case{"", catalog::PriceText::NoNumber},
                        Case{"$5", catalog::PriceText::NoNumber}})
    EXPECT_EQ(catalog::classifyPrice(c.text), c.kind) << c.text;
  EXPECT_FALSE(catalog::recordLengthWarns(76));
  EXPECT_TRUE(catalog::recordLengthWarns(77));
}

}  // namespace
