// The catalogue reader on real dBASE, FoxPro and Visual FoxPro tables that
// other programs wrote, some of them damaged. What libshp reads of the same
// file is the reference: the header values, and the bytes of every record
// that the file holds whole. Tables that libshp refuses are read too; what
// the reader makes of them is stated table by table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/catalog_check.h"
#include "ordering/quillora.h"
#include "platform/text_extent.h"
#include "common/fixed_text.h"
#include "tests/support/dbf_fixture.h"
#include "tests/support/quillora_module.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace {

using quillora::Quillora;

constexpr std::uint32_t Handle = 47;
constexpr int WideText = 400;  // every text that is not empty

// What the reader makes of a table, where it is known in advance.
struct KnownTable {
  const char* file;
  bool libshpOpens;
  std::uint32_t recordCount;
  std::uint16_t headerLength;
  std::uint16_t recordLength;
  std::array<int, 3> fieldLengths;
  std::size_t listings;
  bool recordLengthWarning;
};

const KnownTable Known[] = {
    // A real product master: 6802 records of 32 fields.
    {"dbffile_WSPMST.DBF", true, 6802, 1058, 299, {15, 50, 8}, 6801, true},
    // The header claims 15 records; the file holds 10.
    {"infused_dbase_8b_incorrect_record_count.dbf", true, 15, 225, 160, {100, 20, 8}, 9, true},
    // Visual FoxPro: the 263-byte backlink follows the descriptors.
    {"infused_dbase_30.dbf", true, 34, 4936, 3907, {15, 12, 4}, 33, true},
    {"infused_cp1251.dbf", true, 4, 360, 105, {4, 100, 0}, 3, true},
    // Two fields: the third length is no descriptor's.
    {"dbfread_people.dbf", true, 3, 97, 25, {16, 8, 0}, 2, false},
    {"pyshp_latin1.dbf", true, 1, 97, 111, {10, 100, 0}, 0, true},
    // No fields at all.
    {"infused_polygon.dbf", true, 1, 33, 1, {0, 0, 0}, 0, false},
    {"shapelib_mexico_states.dbf", true, 32, 129, 42, {12, 4, 25}, 31, false},
    // The header says 1 record; the data sits off the record grid.
    {"javadbf_myfileafter-corrupted.dbf", true, 1, 705, 162, {3, 3, 5}, 0, true},
    // No records; the file ends with its header.
    {"javadbf_agencias.dbf", true, 0, 3297, 1754, {10, 40, 100}, 0, true},
    // Field lengths above 255 kept partly in the decimal-count byte.
    {"dbfdatareader_FolderRoot.dbf", true, 9, 616, 3558, {16, 255, 255}, 8, true},
    // libshp refuses the next three. A 20-byte file: the header runs past
    // its end, so the record count and lengths are what bytes 4 to 11 say
    // and no record is whole.
    {"php_bug78668.dbf", false, 1717986918, 26214, 26214, {0, 0, 0}, 0, true},
    // dBASE II: offsets 4 to 11 are no header values; no record is whole.
    {"infused_dbase_02.dbf", false, 8323072, 19781, 14928, {0, 0, 0}, 0, true},
    // dBASE 7: 48-byte descriptors, so the bytes read as lengths are 0 and
    // every listing is empty; the records themselves are whole.
    {"infused_dbase_8c.dbf", false, 10, 869, 115, {0, 0, 0}, 9, true},
};

std::optional<KnownTable> known(const std::string& file) {
  for (const KnownTable& k : Known)
    if (file == k.file) return k;
  return std::nullopt;
}

std::vector<std::string> allTables() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(testing_support::sharedDataPath("dbf"))) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".dbf") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One field of a record as the reader hands it over: the bytes libshp
// read, cut to the buffer, ended at a NUL, trailing blanks removed.
std::string expectedField(const std::string& tuple, std::size_t offset, int length, std::size_t capacity) {
  std::string field = offset < tuple.size() ? tuple.substr(offset, std::min<std::size_t>(length, tuple.size() - offset)) : "";
  field = field.substr(0, std::min(field.size(), capacity - 1));
  field = field.substr(0, field.find('\0'));
  while (!field.empty() && field.back() == ' ') field.pop_back();
  return field;
}

std::array<std::string, 3> expectedFields(const std::string& tuple, const std::array<int, 3>& lengths,
                                          const std::array<std::size_t, 3>& capacities) {
  std::array<std::string, 3> fields;
  std::size_t offset = 1;  // past the deletion flag
  for (int i = 0; i < 3; ++i) {
    fields[i] = expectedField(tuple, offset, lengths[i], capacities[i]);
    offset += static_cast<std::size_t>(lengths[i]);
  }
  return fields;
}

// The line for three fields when every text that is not empty measures
// WideText pixels and the currency texts are "$" and "CAD".
std::string expectedLine(const std::array<std::string, 3>& f) {
  char text[600];
  std::snprintf(text, sizeof text, "%s%s%s%s\t$%6s CAD", f[0].c_str(), f[0].empty() ? "\t\t\t\t\t\t\t" : "\t",
                f[1].c_str(), f[1].empty() ? "\t" : "", f[2].c_str());
  return text;
}

class RealTableTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    platform::setTextMeasurer([](std::string_view text) { return text.empty() ? 0 : WideText; });
    source = testing_support::sharedDataPath("dbf/" + GetParam());
    std::filesystem::copy_file(source, dir.path("DEMO.dbf"));
    host.commandLineText = "DEMO";
    common::copyText(q.progDir, "c:");
    common::copyText(q.currencySymbol, "$");
    common::copyText(q.currencyNation, "CAD");
  }
  void TearDown() override { platform::setTextMeasurer({}); }

  std::string source;
  testing_support::TempDir dir;
  testing_support::PlatformScope scope{dir.path()};
  testing_support::RecordingHost host;
  Quillora q{Handle};
};

TEST_P(RealTableTest, ReadsLikeLibshpWithinTheWholeRecords) {
  ASSERT_TRUE(q.readCatalogHeader());
  const std::optional<KnownTable> k = known(GetParam());
  const testing_support::DbfInfo info = testing_support::readDbfInfo(source);
  const std::array<int, 3> lengths = {q.fieldLengths[0], q.fieldLengths[1], q.fieldLengths[2]};
  if (k) {
    EXPECT_EQ(info.opened, k->libshpOpens);
    EXPECT_EQ(q.recordCount, k->recordCount);
    EXPECT_EQ(q.firstFieldOffset, static_cast<std::uint16_t>(k->headerLength + 1));
    EXPECT_EQ(q.recordLength, k->recordLength);
    EXPECT_EQ(lengths, k->fieldLengths);
    EXPECT_EQ(host.activity.size(), k->recordLengthWarning ? 1u : 0u);
  }
  if (info.opened) {
    EXPECT_EQ(q.recordCount, static_cast<std::uint32_t>(info.recordCount));
    EXPECT_EQ(q.firstFieldOffset, static_cast<std::uint16_t>(info.headerLength + 1));
    EXPECT_EQ(q.recordLength, info.recordLength);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(lengths[i], i < info.fieldLengths.size() ? info.fieldLengths[i] : 0) << "field " << i;
  }

  host.clearRecords();
  ASSERT_TRUE(q.listCatalogForForm());
  std::vector<std::string> lines;
  for (const auto& call : host.callsNamed("HostAddListString")) lines.push_back(testing_support::textArg(call, "text"));

  // The records the file holds whole, the company record included.
  const auto fileSize = static_cast<std::uint64_t>(std::filesystem::file_size(source));
  const std::uint64_t headerLength = q.firstFieldOffset - 1u;
  const std::uint64_t whole =
      q.recordLength > 0 && fileSize >= headerLength ? (fileSize - headerLength) / q.recordLength : 0;
  const std::uint64_t records = std::min<std::uint64_t>(q.recordCount, whole);
  EXPECT_EQ(lines.size(), records > 1 ? records - 1 : 0);
  if (k) {
    EXPECT_EQ(lines.size(), k->listings);
  }

  if (!info.opened) {
    for (const std::string& line : lines) EXPECT_EQ(line, expectedLine({"", "", ""}));
    return;
  }
  if (records >= 1) {
    const std::string tuple = testing_support::readDbfRecordBytes(source, 0);
    ASSERT_EQ(tuple.size(), q.recordLength);
    const auto company = expectedFields(tuple, lengths, {sizeof q.companyName, sizeof q.fieldText2, sizeof q.fieldText3});
    EXPECT_EQ(q.companyName, company[0]);
    EXPECT_EQ(q.brochureNumber, company[2].empty() ? quillora::NoNumber : common::textToLong(company[2].c_str()));
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string tuple = testing_support::readDbfRecordBytes(source, static_cast<int>(n + 1));
    ASSERT_EQ(tuple.size(), q.recordLength) << "record " << n + 1;
    const auto fields = expectedFields(tuple, lengths, {sizeof q.fieldText1 - 19, sizeof q.fieldText2 - 3, sizeof q.fieldText3});
    ASSERT_EQ(lines[n], expectedLine(fields)) << "listing " << n;
  }
}

// The catalogue check shows what the reader reads: header values, every
// field length kept, the company record, and every listing line.
TEST_P(RealTableTest, CatalogCheckAgreesWithTheReader) {
  host::CatalogReport report;
  const common::Status status = host::analyzeCatalog(source, 1 << 20, report);
  if (std::filesystem::file_size(source) < common::catalog::CountsSize) {
    EXPECT_EQ(status.kind(), common::Status::Kind::Unusable);
    return;
  }
  ASSERT_TRUE(status.isOk()) << status.message();
  ASSERT_TRUE(q.readCatalogHeader());
  const host::DbfLayout& t = report.layout;
  EXPECT_EQ(t.recordCount, q.recordCount);
  EXPECT_EQ(t.firstFieldOffset(), q.firstFieldOffset);
  EXPECT_EQ(t.recordLength, q.recordLength);
  EXPECT_EQ(t.fieldCount, q.fieldCount);
  for (std::size_t i = 0; i < common::catalog::MaxFieldLengths; ++i)
    ASSERT_EQ(t.fieldLengths[i], q.fieldLengths[i]) << "field " << i;
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(i < t.fields.size() ? t.fields[i].length : 0, q.fieldLengths[i]) << "field " << i;
  EXPECT_EQ(common::catalog::recordLengthWarns(t.recordLength), !host.activity.empty());

  host.clearRecords();
  ASSERT_TRUE(q.listCatalogForForm());
  EXPECT_EQ(report.companyName, q.companyName);
  EXPECT_EQ(report.brochure.value_or(quillora::NoNumber), q.brochureNumber);
  std::vector<std::string> lines;
  for (const auto& call : host.callsNamed("HostAddListString")) lines.push_back(testing_support::textArg(call, "text"));
  EXPECT_EQ(report.listings.listed, lines.size());
  ASSERT_EQ(report.preview.size(), lines.size());
  for (std::size_t n = 0; n < lines.size(); ++n) ASSERT_EQ(expectedLine(report.preview[n]), lines[n]) << "listing " << n;
}

INSTANTIATE_TEST_SUITE_P(SharedData, RealTableTest, testing::ValuesIn(allTables()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(RealTables, EveryKnownTableIsInTheFolder) {
  const std::vector<std::string> files = allTables();
  for (const KnownTable& k : Known) EXPECT_NE(std::find(files.begin(), files.end(), k.file), files.end()) << k.file;
}

}  // namespace
