// Windows paths on the Linux file system: drive letters, backslashes, and
// the letter case of names that exist.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_access.h"
#include "platform/platform_settings.h"
#include "platform/windows_path.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WindowsPath, MapsDrivesBackslashesAndLetterCase) {
  testing_support::TempDir dir;
  testing_support::PlatformScope scope(dir.path());
  dir.write("Shop/DEMO.dbf", "x");
  testing_support::TempDir other;
  // Gives D: a folder of its own, so a path that went to the wrong drive would show in the result.
  platform::mapDrive('D', other.path());
  struct Case {
    std::string windows;
    std::string linux;
  };
  // Names that exist take their case from the disk; a part that does not exist keeps the case it
  // was given, so C:\SHOP\new.txt becomes Shop/new.txt. A path without a drive letter goes to C:,
  // and c:shop counts from the root of the drive. Paths starting with "/" merely have their
  // backslashes turned, and an unmapped drive gives the empty text.
  for (const Case& c : {
           Case{"c:\\shop\\demo.DBF", dir.path("Shop/DEMO.dbf")},
           Case{"C:\\SHOP\\new.txt", dir.path("Shop/new.txt")},
           Case{"c:shop\\demo.dbf", dir.path("Shop/DEMO.dbf")},
           Case{"c:", dir.path()},
           Case{"\\shop\\demo.dbf", dir.path("Shop/DEMO.dbf")},
           Case{"d:\\x\\y.txt", other.path("x/y.txt")},
           Case{"/etc/hostname", "/etc/hostname"},
           Case{"/srv/Shop\\DEMO.VRB", "/srv/Shop/DEMO.VRB"},
           Case{"e:\\nothing", ""},
       }) {
    EXPECT_EQ(platform::mapWindowsPath(c.windows), c.linux) << c.windows;
  }
}

// Reading takes regular files only, and opening never waits: a FIFO that
// nobody writes, a device or a folder as the settings, the help text or the
// catalogue would hang the visit or never end.
TEST(FileAccess, ReadsRegularFilesOnlyAndNeverWaitsToOpen) {
  testing_support::TempDir dir;
  testing_support::PlatformScope scope(dir.path());
  dir.write("CATALOG.DBF", "x");
  dir.write("folder/x", "");
  // A plain blocking open of a FIFO for reading waits until someone opens it for writing. No one
  // does here, so such an open would hang the test.
  ASSERT_EQ(::mkfifo(dir.path("QLHELP.TXT").c_str(), 0600), 0);
  // The link's name looks like an ordinary settings file, so the check has to look at what the
  // link leads to.
  ASSERT_EQ(::symlink("/dev/zero", dir.path("ZERO.INI").c_str()), 0);
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"c:\\CATALOG.DBF", true}, {"c:\\QLHELP.TXT", false}, {"c:\\ZERO.INI", false},
               {"c:\\folder", false}, {"/dev/null", false}};
  for (const Case& c : cases) {
    const std::int16_t handle = platform::openForReading(c.name);
    EXPECT_EQ(handle >= 0, c.opens) << c.name;
    if (handle >= 0) platform::closeFile(handle);
  }
}

TEST(FileAccess, AppendsWithOwnerOnlyPermissionAndNeverTruncates) {
  testing_support::TempDir dir;
  testing_support::PlatformScope scope(dir.path());
  // The file does not exist in the first round and does in the second, so the loop covers both
  // creating and appending.
  for (const char* text : {"one\r\n", "two\r\n"}) {
    const auto h = platform::openForAppending("c:\\orders.txt");
    ASSERT_GE(h, 0);
    EXPECT_EQ(platform::writeFile(h, text, 5), 5);
    EXPECT_EQ(platform::closeFile(h), 0);
  }
  EXPECT_EQ(dir.read("orders.txt"), "one\r\ntwo\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.path("orders.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto h = platform::OpenFile("C:\\ORDERS.TXT", platform::OF_READ);
  ASSERT_GE(h, 0);
  // Origin 2 is the end of the file, so the result is the file's size: two texts of 5 bytes.
  EXPECT_EQ(platform::_llseek(h, 0, 2), 10);
  EXPECT_EQ(platform::_lclose(h), 0);
  EXPECT_EQ(platform::OpenFile("c:\\missing.txt", platform::OF_READ), platform::HFILE_ERROR);
  EXPECT_EQ(platform::OpenFile("", platform::OF_READ), platform::HFILE_ERROR);
}

TEST(FileAccess, AFolderIsNotOpenedForReading) {
  testing_support::TempDir dir;
  testing_support::PlatformScope scope(dir.path());
  dir.write("Shop/DEMO.dbf", "x");
  EXPECT_EQ(platform::openForReading("c:\\shop"), -1);
  // A bare drive stands for the drive's root, which is a folder too.
  EXPECT_EQ(platform::openForReading("c:"), -1);
  EXPECT_EQ(platform::OpenFile("c:\\SHOP", platform::OF_READ), platform::HFILE_ERROR);
  // A regular file inside the same folder does open, so the refusals above are due to the folder
  // itself and not to the mapping.
  const auto h = platform::openForReading("c:\\shop\\demo.dbf");
  EXPECT_GE(h, 0);
  EXPECT_EQ(platform::closeFile(h), 0);
}

}  // namespace
