#include "host/services/entry_list.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace alchemw {
namespace {

// The process's entry texts, each held once with the number of list
// entries that hold it. Its keys view the texts' own bytes.
struct TextPool {
  std::mutex mutex;
  std::unordered_map<std::string_view, SharedText*> texts;
  std::size_t bytes = 0;

  // Called with the lock held.
  const SharedText* take(std::string_view text) {
    auto it = texts.find(text);
    if (it != texts.end()) {
      ++it->second->refs;
      return it->second;
    }
    void* memory = ::operator new(sizeof(SharedText) + text.size());
    auto* shared = new (memory) SharedText{1, text.size()};
    if (!text.empty()) std::memcpy(shared + 1, text.data(), text.size());
    try {
      texts.emplace(shared->text(), shared);
    } catch (...) {
      ::operator delete(memory);
      throw;
    }
    bytes += sizeof(SharedText) + text.size();
    return shared;
  }

  // Called with the lock held.
  void drop(const SharedText* text) {
    auto* shared = const_cast<SharedText*>(text);
    if (--shared->refs != 0) return;
    texts.erase(shared->text());
    bytes -= sizeof(SharedText) + shared->size;
    shared->~SharedText();
    ::operator delete(shared);
  }
};

// Never destroyed, so that lists in objects destroyed at exit can still
// let their texts go.
TextPool& pool() {
  static TextPool* p = new TextPool;
  return *p;
}

}  // namespace

EntryList::EntryList(const EntryList& other) : texts_(other.texts_) {
  if (texts_.empty()) return;
  TextPool& p = pool();
  std::lock_guard lock(p.mutex);
  for (const SharedText* t : texts_) ++const_cast<SharedText*>(t)->refs;
}

EntryList& EntryList::operator=(const EntryList& other) {
  if (this != &other) {
    EntryList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EntryList& EntryList::operator=(EntryList&& other) noexcept {
  if (this != &other) {
    clear();
    texts_ = std::move(other.texts_);
    other.texts_.clear();
  }
  return *this;
}

EntryList::~EntryList() { clear(); }

void EntryList::push_back(std::string_view text) {
  // Grow first, so that a text taken is never lost when growing fails.
  if (texts_.size() == texts_.capacity()) texts_.reserve(texts_.empty() ? 8 : 2 * texts_.capacity());
  TextPool& p = pool();
  std::lock_guard lock(p.mutex);
  texts_.push_back(p.take(text));
}

void EntryList::clear() {
  if (texts_.empty()) return;
  TextPool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    for (const SharedText* t : texts_) p.drop(t);
  }
  texts_.clear();
}

int EntryList::find(std::string_view text) const {
  for (std::size_t i = 0; i < texts_.size(); ++i)
    if (texts_[i]->text() == text) return static_cast<int>(i);
  return -1;
}

bool operator==(const EntryList& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::size_t EntryList::sharedBytes() {
  TextPool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.bytes;
}

}  // namespace alchemw
