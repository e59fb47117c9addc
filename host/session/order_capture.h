// Keeps a copy of every order record a visit appends: the file stand-ins'
// file system, wrapped so that each whole write to a file opened for
// appending (the plug-in opens only its order files so) is handed to a
// callback with the file's path. Everything else passes through as it is.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"

namespace host {

class OrderCapture final : public platform::FileSystem {
 public:
  using Recorder = std::function<void(const std::string& path, std::string_view bytes)>;
  // Wraps the file system installed now and installs itself.
  explicit OrderCapture(Recorder recorder);
  // Puts back the file system it wrapped.
  ~OrderCapture() override;
  OrderCapture(const OrderCapture&) = delete;
  OrderCapture& operator=(const OrderCapture&) = delete;

  int openForReading(const std::string& path) override { return next_.openForReading(path); }
  int openForAppending(const std::string& path, unsigned createMode) override;
  long read(int fd, void* buffer, std::size_t size) override { return next_.read(fd, buffer, size); }
  long write(int fd, const void* buffer, std::size_t size) override;
  std::int64_t seek(int fd, std::int64_t offset, int whence) override { return next_.seek(fd, offset, whence); }
  int close(int fd) override;

 private:
  platform::FileSystem& next_;
  Recorder recorder_;
  std::mutex mutex_;
  std::unordered_map<int, std::string> appending_;  // descriptor -> path
};

}  // namespace host
