// What a visit wrote: FolderSnapshot reports each new or grown file once,
// by its canonical path, however the folder was named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/cli/file_changes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::FileChange;
using host::FolderSnapshot;

void append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST(FolderSnapshot, NamesChangesByCanonicalPathWhateverTheFolderIsCalled) {
  testing_support::TempDir dir;
  const std::string real = fs::canonical(dir.path()).string();
  dir.write("shop/ORDERS.CSV", "old\r\n");
  dir.write("shop/host.db", "");
  dir.write("elsewhere/OUTSIDE.TXT", "kept\r\n");
  ASSERT_EQ(::symlink(dir.path("shop").c_str(), dir.path("linked-shop").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("elsewhere/OUTSIDE.TXT").c_str(), dir.path("shop/LINK.TXT").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), dir.path("shop/linked-folder").c_str()), 0);

  // The folder through a symlink, with a doubled slash and a "..", as a
  // scenario may name it; the ignored file by its canonical name.
  FolderSnapshot snapshot({dir.path("elsewhere/../linked-shop") + "//"}, {real + "/shop/host.db"});
  append(dir.path("shop/ORDERS.CSV"), "new\r\n");
  dir.write("shop/sub/NEW.LST", "made\r\n");
  append(dir.path("shop/host.db"), "ignored");
  append(dir.path("elsewhere/OUTSIDE.TXT"), "through the linked file, not reported\r\n");
  dir.write("elsewhere/INSIDE.TXT", "in the linked folder, not entered\r\n");
  // Three folders down is still walked, four is not.
  dir.write("shop/a/b/c/DEEP.TXT", "three down\r\n");
  dir.write("shop/a/b/c/d/DEEPER.TXT", "four down\r\n");

  const std::vector<FileChange> changes = snapshot.changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].path, real + "/shop/ORDERS.CSV");
  EXPECT_FALSE(changes[0].created);
  EXPECT_EQ(changes[0].added, "new\r\n");
  EXPECT_EQ(changes[1].path, real + "/shop/a/b/c/DEEP.TXT");
  EXPECT_TRUE(changes[1].created);
  EXPECT_EQ(changes[2].path, real + "/shop/sub/NEW.LST");
  EXPECT_TRUE(changes[2].created);
  EXPECT_EQ(changes[2].added, "made\r\n");
}

}  // namespace
