// The profile-string reader: how a settings text is read (one table over
// texts in memory), and how the file is found and read.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/profile.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

// One row of the table, passed to profileStringFromText as it stands. `text` is a std::string
// because one row carries a zero byte inside the text, which a plain literal would cut short; that
// row gives its length, 12, itself.
struct TextCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  const char* defaultText;
  // Counts the terminator as a caller's buffer would, so 4 leaves three characters. Quotes go
  // before the cut: "abcdef" in quotes gives abc, where cutting first would leave a quote and ab.
  std::size_t size;
  std::string expected;
};

TEST(ProfileText, ReadsValuesAsTheWindowsReaderDoes) {
  // Where the default is "d", no row's settings text holds that as the value asked for, so "d"
  // means nothing was found and "" means an empty value was found.
  const TextCase cases[] = {
      {"names ignore ASCII letter case", "[Currency]\r\nCurrencySymbol=$\r\n", "CURRENCY", "currencysymbol", "d",
       255, "$"},
      {"only ASCII letters fold", "[\xC4x]\nK=1\n", "\xE4x", "K", "d", 255, "d"},
      {"first section of a name is read", "[A]\nK=1\n[B]\nK=2\n[a]\nK=3\n", "a", "K", "d", 255, "1"},
      {"a later section of the name is not", "[A]\nK=1\n[B]\nK=2\n[a]\nL=3\n", "A", "L", "d", 255, "d"},
      {"first key of a name wins", "[A]\nK=1\nk=2\n", "A", "K", "d", 255, "1"},
      {"blanks and tabs around key, '=' and value", "[A]\n \t K \t=\t v a l \t \n", "A", "K", "d", 255, "v a l"},
      {"double quotes stripped", "[A]\nK= \"  padded \" \n", "A", "K", "d", 255, "  padded "},
      {"single quotes stripped", "[A]\nK='x'\n", "A", "K", "d", 255, "x"},
      {"only one pair stripped", "[A]\nK=\"\"x\"\"\n", "A", "K", "d", 255, "\"x\""},
      {"unbalanced quote stays", "[A]\nK=\"x\n", "A", "K", "d", 255, "\"x"},
      {"mixed quotes stay", "[A]\nK=\"x'\n", "A", "K", "d", 255, "\"x'"},
      {"a lone quote stays", "[A]\nK=\"\n", "A", "K", "d", 255, "\""},
      {"inline note is part of the value", "[A]\nK=12 ; note\n", "A", "K", "d", 255, "12 ; note"},
      {"second '=' is part of the value", "[A]\nK=a=b\n", "A", "K", "d", 255, "a=b"},
      {"line without '=' skipped", "[A]\nK\nK=5\n", "A", "K", "d", 255, "5"},
      {"blanks inside the brackets", "[ Currency\t]\nK=1\n", "Currency", "K", "d", 255, "1"},
      {"lines before any header belong to none", "K=0\n[A]\nK=1\n", "A", "K", "d", 255, "1"},
      {"nor to a section asked for later", "K=0\n[B]\n", "A", "K", "d", 255, "d"},
      {"CR, LF and CR LF line ends", "[A]\rX=1\r\nY=2\nK=3", "A", "K", "d", 255, "3"},
      {"CR-only lines keep keys apart", "[A]\rK=1\rL=2\r", "A", "K", "d", 255, "1"},
      {"empty value is not the default", "[A]\nK=\n", "A", "K", "d", 255, ""},
      {"missing key gives the default", "[A]\nL=1\n", "A", "K", "d", 255, "d"},
      {"missing section gives the default", "[B]\nK=1\n", "A", "K", "d", 255, "d"},
      {"value cut to size - 1", "[A]\nK=abcdef\n", "A", "K", "d", 4, "abc"},
      {"quotes stripped before the cut", "[A]\nK=\"abcdef\"\n", "A", "K", "d", 4, "abc"},
      {"size 1 holds nothing", "[A]\nK=abc\n", "A", "K", "d", 1, ""},
      {"default loses trailing blanks", "", "A", "K", "abc   ", 255, "abc"},
      {"default loses a pair of quotes", "", "A", "K", "\" x \"  ", 255, " x "},
      {"default cut to size - 1", "", "A", "K", "c:\\durir", 3, "c:"},
      {"null default is empty", "", "A", "K", nullptr, 255, ""},
      {"UTF-8 with a mark arrives in 1252", "\xEF\xBB\xBF[A]\nK=Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\n", "A", "K", "d",
       255, "Caf\xE9 \x80 ?"},
      {"malformed UTF-8 becomes '?'", "\xEF\xBB\xBF[A]\nK=\xC3(\xE2\x82\n", "A", "K", "d", 255, "?(??"},
      {"without a mark bytes are 1252", "[A]\nK=Caf\xE9 \xC3\xA9\n", "A", "K", "d", 255, "Caf\xE9 \xC3\xA9"},
      {"a zero byte ends the value", std::string("[A]\nK=ab\0cd\n", 12), "A", "K", "d", 255, "ab"},
  };
  // EXPECT lets the remaining rows run after a failure, and `what` names the row that failed.
  for (const TextCase& c : cases) {
    EXPECT_EQ(platform::profileStringFromText(c.text, c.section, c.key, c.defaultText, c.size), c.expected)
        << c.what;
  }
}

// Runs the whole path from file name to buffer. The temporary folder serves both as drive c: and
// as the Windows directory, and every test gets a new one.
class ProfileFile : public ::testing::Test {
 protected:
  // The value of key K in section A of `fileName`, read into 16 bytes.
  std::string read(const char* fileName, std::int16_t* count = nullptr) {
    char buffer[16];
    // With no zero bytes left in the array, the terminator that ends the returned string has to
    // come from the call.
    std::memset(buffer, 'X', sizeof buffer);
    const std::int16_t n = platform::GetPrivateProfileString("A", "K", "default", buffer, sizeof buffer, fileName);
    if (count != nullptr) *count = n;
    return buffer;
  }

  // Must stay declared before `scope`, which is built from its path; members are destroyed in
  // reverse, so the scope ends while the folder still exists.
  testing_support::TempDir dir;
  testing_support::PlatformScope scope{dir.path()};
};

TEST_F(ProfileFile, MissingFileGivesTheDefault) {
  std::int16_t count = -1;
  EXPECT_EQ(read("QUILLORA.INI", &count), "default");
  // The count is the length of "default" without the terminator.
  EXPECT_EQ(count, 7);
  EXPECT_EQ(read("c:\\nowhere\\shop.ini"), "default");
}

TEST_F(ProfileFile, NameWithoutDirectoryIsFoundInTheWindowsDirectoryInAnyCase) {
  // File, section and key are all in small letters here but asked for in capitals.
  dir.write("quillora.ini", "[a]\r\nk=from the windows directory\r\n");
  std::int16_t count = -1;
  EXPECT_EQ(read("QUILLORA.INI", &count), "from the window");  // cut to 15
  EXPECT_EQ(count, 15);
}

TEST_F(ProfileFile, NameWithDirectoryIsAWindowsPath) {
  // Folder and file name both differ in case from the path asked for.
  dir.write("Cfg/Shop.ini", "[A]\nK=shop\n");
  EXPECT_EQ(read("c:\\cfg\\shop.ini"), "shop");
}

TEST_F(ProfileFile, ByteOrderMarkAndCarriageReturnOnlyLines) {
  // The mark makes the value UTF-8, so C3 BC arrives as FC and E2 80 99 as 92.
  dir.write("bom.ini", "\xEF\xBB\xBF[A]\r\nK=\xC3\xBC\xE2\x80\x99s\r\n");
  EXPECT_EQ(read("bom.ini"), "\xFC\x92s");
  // If a lone CR did not end a line, the whole text would be one line starting with ';' and the
  // default would come back. K=b in section B must not be taken, and the last line has no line
  // end.
  dir.write("cr.ini", "; old editor\r[B]\rK=b\r[A]\rJ=j\rK=a");
  EXPECT_EQ(read("cr.ini"), "a");
}

// A file system whose reads fail after the file has been opened.
class FailingReads : public testing_support::ForwardingFileSystem {
 public:
  long read(int, void*, std::size_t) override { return -1; }
  int close(int fd) override {
    // Counted, then forwarded so that the real descriptor is released.
    ++closed;
    return ForwardingFileSystem::close(fd);
  }
  int closed = 0;
};

TEST_F(ProfileFile, UnreadableFileGivesTheDefaultAndIsClosed) {
  dir.write("QUILLORA.INI", "[A]\nK=value\n");
  FailingReads failing;
  {
    // The inner block ends the installation, so the last read below uses the working file system
    // again.
    platform::FileSystemScope installed(failing);
    EXPECT_EQ(read("QUILLORA.INI"), "default");
  }
  // Exactly one: a failed read neither leaks the descriptor nor closes it twice.
  EXPECT_EQ(failing.closed, 1);
  // The same file now gives its value, so the default above came from the failed read.
  EXPECT_EQ(read("QUILLORA.INI"), "value");
}

TEST_F(ProfileFile, NoBufferOrNoRoomWritesNothing) {
  dir.write("QUILLORA.INI", "[A]\nK=value\n");
  char buffer[4] = {'X', 'X', 'X', 'X'};
  // Size 0 leaves no room even for a terminator, so the buffer stays untouched.
  EXPECT_EQ(platform::GetPrivateProfileString("A", "K", "d", buffer, 0, "QUILLORA.INI"), 0);
  EXPECT_EQ(buffer[0], 'X');
  EXPECT_EQ(platform::GetPrivateProfileString("A", "K", "d", nullptr, 4, "QUILLORA.INI"), 0);
  // Size 1 has room for the terminator alone: the count is still 0, but the first byte is now
  // written.
  EXPECT_EQ(platform::GetPrivateProfileString("A", "K", "d", buffer, 1, "QUILLORA.INI"), 0);
  EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
