#include "host/session/order_capture.h"

namespace host {

OrderCapture::OrderCapture(Recorder recorder) : next_(platform::fileSystem()), recorder_(std::move(recorder)) {
  platform::setFileSystem(this);
}

OrderCapture::~OrderCapture() {
  platform::setFileSystem(&next_ == &platform::posixFileSystem() ? nullptr : &next_);
}

int OrderCapture::openForAppending(const std::string& path, unsigned createMode) {
  const int fd = next_.openForAppending(path, createMode);
  if (fd >= 0) {
    std::lock_guard lock(mutex_);
    appending_[fd] = path;
  }
  return fd;
}

long OrderCapture::write(int fd, const void* buffer, std::size_t size) {
  const long written = next_.write(fd, buffer, size);
  // Only a record that went down whole counts; a short one is cut back.
  if (written >= 0 && static_cast<std::size_t>(written) == size && size > 0) {
    std::string path;
    {
      std::lock_guard lock(mutex_);
      auto it = appending_.find(fd);
      if (it == appending_.end()) return written;
      path = it->second;
    }
    recorder_(path, std::string_view(static_cast<const char*>(buffer), size));
  }
  return written;
}

int OrderCapture::close(int fd) {
  {
    std::lock_guard lock(mutex_);
    appending_.erase(fd);
  }
  return next_.close(fd);
}

}  // namespace host
