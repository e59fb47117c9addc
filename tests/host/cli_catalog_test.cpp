// quillora-host catalog import, export and check, run as a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/host/cli_process.h"
#include "tests/support/dbf_fixture.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

using cli_testing::runHost;
using testing_support::readFile;
using testing_support::TempDir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Takes one table through import, export and import again in both encodings, comparing whole files
// each time, so a change in any byte the importer writes shows up, not only a change in field
// values.
TEST(CatalogImport, ExportAndImportAgainGiveTheSameTable) {
  TempDir dir;
  // Quotes, commas, leading blanks, an empty field and a character beyond
  // ASCII (UTF-8 in the CSV, code page 1252 in the table) all survive the
  // trip.
  dir.write("products.csv",
            "\xEF\xBB\xBF" "descr,col2:12,price\n"
            "\"Smith, Jones & Co.\",x,7\n"
            "Caf\xC3\xA9 au lait,\"say \"\"hi\"\"\",2.50\n"
            "  indented,,10\r\n"
            "\"Peggy's Cove, 11x14\",print,35.00\n");
  cli_testing::Run run = runHost({"catalog", "import", "products.csv", "first.dbf"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;

  const testing_support::DbfInfo info = testing_support::readDbfInfo(dir.path("first.dbf"));
  ASSERT_TRUE(info.opened);
  // The heading line is no record: the company row is record 0 and the three listings are records
  // 1 to 3.
  EXPECT_EQ(info.recordCount, 4);
  // "Peggy's Cove, 11x14" is 19 bytes long. The second field's longest value, say "hi", has only
  // 8, so its 12 can come only from col2:12 in the heading. "35.00" gives 5.
  EXPECT_EQ(info.fieldLengths, (std::vector<int>{19, 12, 5}));  // longest value, or the heading's width
  // A record starts with its deletion flag, a blank while the record is live. The 12 bytes are
  // that flag, the two leading blanks of the value, the 8 letters and one blank of padding.
  EXPECT_EQ(testing_support::readDbfRecordBytes(dir.path("first.dbf"), 2).substr(0, 12), "   indented ");
  // The two UTF-8 bytes of the accented letter become the single byte E9, so flag and text
  // together take 13 bytes.
  EXPECT_EQ(testing_support::readDbfRecordBytes(dir.path("first.dbf"), 1).substr(0, 13), " Caf\xE9 au lait");

  run = runHost({"catalog", "export", "first.dbf"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The heading comes back in capitals with each width written out, the CRLF row ends in a plain
  // LF, and the padding is gone while the leading blanks stay.
  EXPECT_EQ(run.out,
            "DESCR:19,COL2:12,PRICE:5\n"
            "\"Smith, Jones & Co.\",x,7\n"
            "Caf\xC3\xA9 au lait,\"say \"\"hi\"\"\",2.50\n"
            "  indented,,10\n"
            "\"Peggy's Cove, 11x14\",print,35.00\n");
  dir.write("again.csv", run.out);
  run = runHost({"catalog", "import", "again.csv", "second.dbf"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // Equality rests on the widths in the exported heading: measured afresh from the values, COL2
  // would shrink from 12 to 8 and the records would differ.
  EXPECT_EQ(readFile(dir.path("second.dbf")), readFile(dir.path("first.dbf")));
  // The same trip in code page 1252, byte for byte.
  run = runHost({"catalog", "export", "first.dbf", "--encoding", "cp1252"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The newline in the search ties the match to the start of a row, and the lone E9 shows that the
  // text was not written as UTF-8.
  EXPECT_NE(run.out.find("\nCaf\xE9 au lait,"), std::string::npos) << run.out;
  dir.write("again1252.csv", run.out);
  // The option has to be repeated here: read as UTF-8, the default, the byte E9 before a blank is
  // refused, as the NotUtf8 row below shows.
  run = runHost({"catalog", "import", "again1252.csv", "third.dbf", "--encoding", "cp1252"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir.path("third.dbf")), readFile(dir.path("first.dbf")));
  // libshp writes no code-page file beside the table.
  EXPECT_FALSE(dir.exists("first.cpg"));
}

// Fails not only when the CSV is edited but also when the importer's output changes by a byte;
// either way the stored table has to be made anew.
TEST(CatalogImport, SampleShopCatalogueIsBuiltFromItsCsv) {
  TempDir dir;
  const std::string shop = cli_testing::sampleShopSource();
  const cli_testing::Run run = runHost({"catalog", "import", shop + "/products.csv", dir.path("CATALOG.DBF")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir.path("CATALOG.DBF")), readFile(shop + "/shop/CATALOG.DBF"))
      << "examples/sample-shop/shop/CATALOG.DBF is out of step with products.csv: import it again";
}

// One refused import. The name also becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct BadCsv {
  const char* name;
  const char* csv;
  std::vector<std::string> args;  // after the file names
  // Each part is looked for on its own in standard error, so the order and the words between them
  // are free to change.
  std::vector<std::string> errorHas;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCsv;
// without it a failure would print the struct as raw bytes.
void PrintTo(const BadCsv& c, std::ostream* os) { *os << c.name; }

class CatalogImportErrorTest : public ::testing::TestWithParam<BadCsv> {};

// The target exists beforehand, with text that is not even a table, so an import that opened it
// for writing before checking the whole CSV would be caught.
TEST_P(CatalogImportErrorTest, NamesTheLineAndLeavesTheTargetAsItWas) {
  const BadCsv& c = GetParam();
  TempDir dir;
  dir.write("products.csv", c.csv);
  dir.write("CATALOG.DBF", "the table as it was");
  std::vector<std::string> args = {"catalog", "import", "products.csv", "CATALOG.DBF"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const cli_testing::Run run = runHost(args, dir.path());
  EXPECT_EQ(run.status, 2) << "wrong input";
  for (const std::string& part : c.errorHas) EXPECT_TRUE(has(run.err, part)) << run.err;
  EXPECT_EQ(dir.read("CATALOG.DBF"), "the table as it was");
  // Only products.csv and CATALOG.DBF may be there. A temporary file left by the failed import
  // would make the count 3.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "a partial file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CatalogImportErrorTest,
    ::testing::Values(
        BadCsv{"TooManyFields", "A,B,C\nCo,,1\nx,y,1,extra\n", {}, {"line 3", "4 fields", "heading names 3"}},
        BadCsv{"LongerThanItsWidth", "A:5,B,C\nCo,,1\nwidget,y,1\n", {}, {"line 3", "\"widget\" is 6 bytes", "(5)"}},
        BadCsv{"LongerThanTheWidthsOption", "A,B,C\nCo,,1\nwidget,y,1\n", {"--widths", "3"}, {"line 3", "field A (3)"}},
        BadCsv{"UnclosedQuote", "A,B,C\nCo,,1\n\"open,y,1\n", {}, {"line 3", "never closed"}},
        BadCsv{"ControlCharacter", "A,B,C\nCo,,1\n\"two\nlines\",y,1\n", {}, {"line 3", "control character \\x0a"}},
        BadCsv{"FieldNameTooLong", "DESCRIPTION,B,C\nCo,,1\n", {}, {"line 1", "not a dBASE field name"}},
        BadCsv{"FieldNameTwice", "A,B,a\nCo,,1\n", {}, {"line 1", "A appears twice"}},
        BadCsv{"NoCompanyRow", "A,B,C\n", {}, {"no company row"}},
        BadCsv{"ValueBeyondDbase", "A,B,C\nCo,,1\n", {"--widths", "300"}, {"--widths"}},
        // Texts: UTF-8 by default, refused where code page 1252 has no place.
        BadCsv{"CharacterBeyondTheCodePage", "A,B,C\nCo,,1\nTea \xE2\x86\x92 pot,y,1\n", {},
               {"line 3, column 5", "the character \"\xE2\x86\x92\" is not in code page 1252"}},
        BadCsv{"NotUtf8", "A,B,C\nCo,,1\nCaf\xE9,y,1\n", {}, {"line 3, column 4", "not UTF-8", "--encoding cp1252"}},
        // Prices the plug-in would add wrongly.
        BadCsv{"ThousandsSeparator", "A,B,C\nCo,,1\nWheel,oak,\"1,299.00\"\n", {},
               {"line 3", "the price \"1,299.00\" of \"Wheel\" is not a plain number", "would add 1 to a total"}},
        BadCsv{"CurrencySign", "A,B,C\nCo,,1\nLamp,,$12.50\n", {}, {"line 3", "\"$12.50\"", "would add 0"}},
        BadCsv{"Letters", "A,B,C\nCo,,1\nLamp,,12.50\nRope,,ten\n", {}, {"line 4", "\"ten\"", "would add 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogImport, ReportsAMissingCsv) {
  TempDir dir;
  const cli_testing::Run run = runHost({"catalog", "import", "none.csv", "x.dbf"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err, "none.csv does not exist")) << run.err;
}

// A deleted record is only a note on standard error and leaves the status at 0, so standard output
// stays pure CSV. A table libshp cannot read gives status 1, not the 2 used for a missing CSV.
TEST(CatalogExport, NotesDeletedRecordsAndRefusesWhatLibshpCannotRead) {
  cli_testing::Run run = runHost({"catalog", "export", testing_support::sharedDataPath("dbf/dbfread_people.dbf")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has(run.err, "1 records are marked deleted")) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4);  // heading and three records

  run = runHost({"catalog", "export", testing_support::sharedDataPath("dbf/php_bug78668.dbf")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(has(run.err, "libshp cannot read")) << run.err;
}

struct RealTable {
  const char* file;
  int status;
  std::vector<std::string> reportHas;
};

void PrintTo(const RealTable& c, std::ostream* os) { *os << c.file; }

class CatalogCheckTest : public ::testing::TestWithParam<RealTable> {};

// The parts are sought in standard output even for the table that fails: the report explains what
// is wrong there and the status alone tells failure.
TEST_P(CatalogCheckTest, DescribesWhatThePluginWillRead) {
  const RealTable& c = GetParam();
  const cli_testing::Run run =
      runHost({"catalog", "check", testing_support::sharedDataPath(std::string("dbf/") + c.file), "--preview", "3"});
  EXPECT_EQ(run.status, c.status) << run.err;
  for (const std::string& part : c.reportHas) EXPECT_TRUE(has(run.out, part)) << part << "\n" << run.out;
}

// Listings are the records less the company record: 32 give 31, and with 3 previewed "28 more"
// remain. Where the header claims 15 records but 10 are whole, the file's own count is used,
// giving 9. The company name is simply the first field of the first record, even when that is a
// number padded to 12 bytes. Oddities that can still be read keep status 0.
INSTANTIATE_TEST_SUITE_P(
    SharedTables, CatalogCheckTest,
    ::testing::Values(
        RealTable{"shapelib_mexico_states.dbf", 0,
                  {"record count: 32 (the company record and 31 listings)", "record length: 42 bytes",
                   "1  AREA        N 12 bytes", "3  NAME        C 25 bytes", "company name: \"   28002.325\"",
                   "      0     27898.191  MX03", "... and 28 more"}},
        RealTable{"dbffile_WSPMST.DBF", 0,
                  {"record count: 6802", "deleted records: 5", "record length is 299 bytes (77 or more)",
                   "brochure: 20160209"}},
        RealTable{"infused_dbase_8b_incorrect_record_count.dbf", 0,
                  {"claims 15 records but the file holds 10 whole ones", "listings: 9"}},
        RealTable{"dbfread_people.dbf", 0, {"deleted records: 1", "the table has 2 fields"}},
        RealTable{"php_bug78668.dbf", 1, {"20 bytes", "header length runs past the end", "cannot list"}}),
    [](const auto& info) {
      std::string name = info.param.file;
      // GoogleTest accepts only letters, digits and underscores in these names, so the dot before
      // the extension becomes an underscore. Two files whose names differ only in such characters
      // would clash.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(CatalogCheck, WarnsOfListingsBeyondTheList) {
  TempDir dir;
  std::vector<testing_support::DbfRecord> records = {{{"Big Shop", "", "7"}}};
  // With the company record in front this makes 32769 listings, two more than the list takes.
  for (int i = 0; i < 32767 + 2; ++i) records.push_back({{"item " + std::to_string(i), "x", "1.00"}});
  testing_support::writeCatalog(dir.path("big.dbf"), records);
  const cli_testing::Run run = runHost({"catalog", "check", "big.dbf", "--preview", "0"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has(run.out, "listings: 32769, of which the first 32767 are listed")) << run.out;
  EXPECT_TRUE(has(run.out, "2 listings lie beyond the list's 32767")) << run.out;
  // The 7 is the price field of the company record, which is read as the brochure and not as a
  // price.
  EXPECT_TRUE(has(run.out, "brochure: 7")) << run.out;
}

// Unlike import, which refuses such prices with status 2, check reports them and still ends with
// 0. Records count from 1 with the company first, list entries from 0, so the Wheel in record 3 is
// entry 1.
TEST(CatalogCheck, NamesEachPriceThatIsNotAPlainNumber) {
  TempDir dir;
  testing_support::writeCatalog(dir.path("odd.dbf"), {{{"Shop", "", ""}},
                                                       {{"Lamp", "", "89.00"}},
                                                       {{"Wheel", "", "1,299.00"}},
                                                       {{"Free sample", "", ""}},
                                                       {{"Chart", "", "$12.50"}},
                                                       {{"Rope", "", "12 CAD"}}});
  const cli_testing::Run run = runHost({"catalog", "check", "odd.dbf"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has(run.out, "  record 3 (list entry 1) \"Wheel\": price \"1,299.00\" adds 1\n")) << run.out;
  EXPECT_TRUE(has(run.out, "  record 5 (list entry 3) \"Chart\": price \"$12.50\" adds 0\n")) << run.out;
  EXPECT_TRUE(has(run.out, "  record 6 (list entry 4) \"Rope\": price \"12 CAD\" adds 12\n")) << run.out;
  // A plain price and an empty one must both go unreported. The search includes ": price" so that
  // the item's name elsewhere in the report does not count.
  EXPECT_FALSE(has(run.out, "\"Lamp\": price")) << run.out;
  EXPECT_FALSE(has(run.out, "\"Free sample\": price")) << run.out;
}

TEST(CatalogCheck, ReportsAMissingFileAndShortFile) {
  TempDir dir;
  cli_testing::Run run = runHost({"catalog", "check", "none.dbf"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err, "none.dbf does not exist")) << run.err;
  // Two bytes, where a dBASE header takes at least 32.
  dir.write("tiny.dbf", "\x03\x01");
  run = runHost({"catalog", "check", "tiny.dbf"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err, "too short for a dBASE header")) << run.err;
}

}  // namespace
