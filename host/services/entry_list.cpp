#include "host/services/entry_list.h"

#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

namespace alchemw {
namespace {

// The process's entry texts, each held once with the number of list
// entries that hold it. The texts are spread over shards by their hash so
// that instances listing on different threads seldom wait for each other;
// each shard is an open-addressing table (linear probing, no tombstones:
// a removal shifts the entries behind it back).
class TextPool {
 public:
  const SharedText* take(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    Shard& shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    if (shard.slots.empty()) shard.slots.assign(64, Slot{});
    std::size_t mask = shard.slots.size() - 1;
    std::size_t at = hash & mask;
    for (; shard.slots[at].text != nullptr; at = (at + 1) & mask) {
      const Slot& slot = shard.slots[at];
      if (slot.hash == hash && slot.text->text() == text) {
        ++slot.text->refs;
        return slot.text;
      }
    }
    if ((shard.live + 1) * 4 > shard.slots.size() * 3) {
      grow(shard);
      mask = shard.slots.size() - 1;
      for (at = hash & mask; shard.slots[at].text != nullptr; at = (at + 1) & mask) {
      }
    }
    void* memory = ::operator new(sizeof(SharedText) + text.size());
    auto* made = new (memory) SharedText{1, hash, text.size()};
    if (!text.empty()) std::memcpy(made + 1, text.data(), text.size());
    shard.slots[at] = Slot{hash, made};
    ++shard.live;
    shard.bytes += sizeof(SharedText) + text.size();
    return made;
  }

  void hold(const SharedText* text) {
    Shard& shard = shardOf(text->hash);
    std::lock_guard lock(shard.mutex);
    ++const_cast<SharedText*>(text)->refs;
  }

  void drop(const SharedText* text) {
    auto* t = const_cast<SharedText*>(text);
    Shard& shard = shardOf(t->hash);
    std::lock_guard lock(shard.mutex);
    if (--t->refs != 0) return;
    const std::size_t mask = shard.slots.size() - 1;
    std::size_t hole = t->hash & mask;
    while (shard.slots[hole].text != t) hole = (hole + 1) & mask;
    // Shift back every entry after the hole that may not stay behind it.
    for (std::size_t next = (hole + 1) & mask; shard.slots[next].text != nullptr; next = (next + 1) & mask) {
      const std::size_t home = shard.slots[next].hash & mask;
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (stays) continue;
      shard.slots[hole] = shard.slots[next];
      hole = next;
    }
    shard.slots[hole] = Slot{};
    --shard.live;
    shard.bytes -= sizeof(SharedText) + t->size;
    t->~SharedText();
    ::operator delete(t);
  }

  std::size_t bytes() {
    std::size_t total = 0;
    for (Shard& s : shards_) {
      std::lock_guard lock(s.mutex);
      total += s.bytes;
    }
    return total;
  }

 private:
  // The hash is kept beside the pointer so that probing reads no text.
  struct Slot {
    std::size_t hash = 0;
    SharedText* text = nullptr;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Slot> slots;  // a power of two long, or empty
    std::size_t live = 0;
    std::size_t bytes = 0;
  };

  // The top bits choose the shard; the low ones the place in it.
  Shard& shardOf(std::size_t hash) { return shards_[(hash >> (8 * sizeof hash - 4)) % shards_.size()]; }

  static void grow(Shard& shard) {
    std::vector<Slot> bigger(shard.slots.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : shard.slots) {
      if (slot.text == nullptr) continue;
      std::size_t at = slot.hash & mask;
      while (bigger[at].text != nullptr) at = (at + 1) & mask;
      bigger[at] = slot;
    }
    shard.slots.swap(bigger);
  }

  std::array<Shard, 16> shards_;
};

// Never destroyed, so that lists in objects destroyed at exit can still
// let their texts go.
TextPool& pool() {
  static TextPool* p = new TextPool;
  return *p;
}

}  // namespace

EntryList::EntryList(const EntryList& other) : texts_(other.texts_) {
  for (const SharedText* t : texts_) pool().hold(t);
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
  texts_.push_back(pool().take(text));
}

void EntryList::clear() {
  TextPool& p = pool();
  for (const SharedText* t : texts_) p.drop(t);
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

std::size_t EntryList::sharedBytes() { return pool().bytes(); }

}  // namespace alchemw
