// A temporary folder for one test, removed with everything in it.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to file `name` (creating folders on the way).
  void write(const std::string& name, const std::string& bytes) const;
  // The bytes of file `name`; the empty text when it does not exist.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Reads a whole file; the empty text when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testing_support
