// The file-system seam: what the POSIX file system (and the calls a file
// system does not override) report of paths and folders, that the path mapping asks the installed file system only, and
// that a scope puts back the file system installed before it.
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_access.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/windows_path.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

// A file system that supplies only the calls on open files: the others
// answer as the POSIX file system does.
class OpenFilesOnly : public platform::FileSystem {
 public:
  int openForReading(const std::string& path) override { return posix().openForReading(path); }
  int openForAppending(const std::string& path, unsigned mode) override { return posix().openForAppending(path, mode); }
  long read(int fd, void* buffer, std::size_t size) override { return posix().read(fd, buffer, size); }
  long write(int fd, const void* buffer, std::size_t size) override { return posix().write(fd, buffer, size); }
  std::int64_t seek(int fd, std::int64_t offset, int whence) override { return posix().seek(fd, offset, whence); }
  int close(int fd) override { return posix().close(fd); }

 private:
  static platform::FileSystem& posix() { return platform::posixFileSystem(); }
};

class PathsAndFolders : public ::testing::TestWithParam<bool> {};

TEST_P(PathsAndFolders, TellsWhatAPathIsAndListsAFolder) {
  testing_support::TempDir dir;
  dir.write("one.txt", "12345");
  dir.write("Sub/two.txt", "");
  OpenFilesOnly openFilesOnly;
  platform::FileSystem& fs = GetParam() ? platform::posixFileSystem() : openFilesOnly;

  platform::FileSystem::Status status;
  ASSERT_EQ(fs.pathStatus(dir.path("one.txt"), status), 0);
  EXPECT_TRUE(status.regular);
  EXPECT_EQ(status.size, 5);
  ASSERT_EQ(fs.pathStatus(dir.path("Sub"), status), 0);
  EXPECT_FALSE(status.regular);
  EXPECT_EQ(fs.pathStatus(dir.path("missing"), status), -1);
  EXPECT_EQ(errno, ENOENT);

  std::vector<std::string> names{"left over"};
  ASSERT_EQ(fs.listFolder(dir.path(), names), 0);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"one.txt", "Sub"}));
  names = {"left over"};
  EXPECT_EQ(fs.listFolder(dir.path("missing"), names), -1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(fs.listFolder(dir.path("one.txt"), names), -1);
}

INSTANTIATE_TEST_SUITE_P(FileSystem, PathsAndFolders, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Posix" : "OpenFilesOnly"; });

// A tree that exists only in memory: the mapping can only find its names
// through the installed file system.
class MemoryTree : public testing_support::ForwardingFileSystem {
 public:
  explicit MemoryTree(std::set<std::string> paths) : paths_(std::move(paths)) {}
  int pathStatus(const std::string& path, Status& status) override {
    ++statusCalls;
    if (!paths_.contains(path)) {
      errno = ENOENT;
      return -1;
    }
    status = Status{};
    return 0;
  }
  int listFolder(const std::string& folder, std::vector<std::string>& names) override {
    ++listings;
    names.clear();
    if (unlistable) {
      errno = EACCES;
      return -1;
    }
    const std::string prefix = folder + "/";
    for (const std::string& p : paths_)
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) names.push_back(p.substr(prefix.size()));
    return 0;
  }
  bool unlistable = false;
  int statusCalls = 0;
  int listings = 0;

 private:
  std::set<std::string> paths_;
};

TEST(FileSystemSeam, ThePathMappingLooksUpNamesThroughTheInstalledFileSystem) {
  testing_support::PlatformScope scope("/quillora-memory");
  MemoryTree tree({"/quillora-memory/Shop", "/quillora-memory/Shop/DEMO.dbf", "/quillora-memory/Shop/demo.DBF"});
  platform::FileSystemScope installed(tree);
  struct Case {
    const char* windows;
    const char* linux;
  };
  for (const Case& c : {
           Case{"c:\\shop\\demo.dbf", "/quillora-memory/Shop/DEMO.dbf"},  // first match in listing order
           Case{"c:\\Shop\\demo.DBF", "/quillora-memory/Shop/demo.DBF"},  // an exact name wins
           Case{"c:\\SHOP\\new\\x.txt", "/quillora-memory/Shop/new/x.txt"},
       })
    EXPECT_EQ(platform::mapWindowsPath(c.windows), c.linux) << c.windows;
  EXPECT_GT(tree.listings, 0);

  // A folder that cannot be listed keeps the name as written.
  tree.unlistable = true;
  EXPECT_EQ(platform::mapWindowsPath("c:\\shop\\demo.dbf"), "/quillora-memory/shop/demo.dbf");
}

// The settings file in the Windows directory is found in other letters
// through the seam too: a folder that cannot be listed finds no other name.
TEST(FileSystemSeam, TheSettingsFileIsFoundThroughTheInstalledFileSystem) {
  testing_support::TempDir dir;
  testing_support::PlatformScope scope(dir.path());
  dir.write("quillora.ini", "[A]\nK=value\n");
  testing_support::ForwardingFileSystem forwarding;
  char buffer[16];
  {
    platform::FileSystemScope installed(forwarding);
    platform::GetPrivateProfileString("A", "K", "default", buffer, sizeof buffer, "QUILLORA.INI");
    EXPECT_STREQ(buffer, "value");
  }
  struct Unlistable : testing_support::ForwardingFileSystem {
    int listFolder(const std::string&, std::vector<std::string>& names) override {
      names.clear();
      errno = EACCES;
      return -1;
    }
  } unlistable;
  platform::FileSystemScope installed(unlistable);
  platform::GetPrivateProfileString("A", "K", "default", buffer, sizeof buffer, "QUILLORA.INI");
  EXPECT_STREQ(buffer, "default");
}

TEST(FileSystemScope, PutsBackTheFileSystemInstalledBefore) {
  testing_support::ForwardingFileSystem outer, inner;
  ASSERT_EQ(&platform::fileSystem(), &platform::posixFileSystem());
  {
    platform::FileSystemScope first(outer);
    EXPECT_EQ(&platform::fileSystem(), &outer);
    {
      platform::FileSystemScope second(inner);
      EXPECT_EQ(&platform::fileSystem(), &inner);
    }
    EXPECT_EQ(&platform::fileSystem(), &outer);
  }
  EXPECT_EQ(&platform::fileSystem(), &platform::posixFileSystem());
}

}  // namespace
