// The entries of a list or combo box, kept compactly and shared.
//
// Every caller of a shop is shown the same catalogue lines, so a list does
// not keep its own copy of each text: it keeps one pointer per entry to a
// text held once in the process and counted. Lists in different instances
// (and on different threads) that hold the same text share it; the text is
// freed when the last list holding it lets it go. Reading an entry takes no
// lock; adding, copying and dropping entries take the pool's lock briefly.
//
// A long list is filled one entry at a time (a catalogue listing makes one
// call per line), so past its first EagerEntries entries a list does not
// look each text up in the pool as it comes: it keeps the text itself for
// a while and shares up to BatchEntries of them at once, taking each lock
// of the pool once for the lot. The texts it still keeps are shared by
// share() (the host calls it when the dialog is shown), by the next batch,
// and in any copy of the list. Reading makes no difference between them.
//
// An EntryList reads like a std::vector<std::string> whose elements are
// std::string_view: size(), operator[], front(), back(), iteration, and
// comparison with a vector of strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace alchemw {

// One counted text, its bytes right behind it: in the pool (refs counts
// the entries holding it), or kept by one list until it shares it (refs
// 0). Only entry_list.cpp creates, counts and frees them.
struct SharedText {
  std::size_t refs;
  std::size_t hash;
  std::size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), size}; }
};

class EntryList {
 public:
  // Lists up to this long share each text as it is added.
  static constexpr std::size_t EagerEntries = 64;
  // Past that, texts are shared this many at a time.
  static constexpr std::size_t BatchEntries = 256;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    explicit const_iterator(const SharedText* const* at) : at_(at) {}
    std::string_view operator*() const { return view(*at_); }
    std::string_view operator[](difference_type n) const { return view(at_[n]); }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++at_; return old; }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { const_iterator old = *this; --at_; return old; }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.at_ - b.at_; }
    friend bool operator==(const_iterator a, const_iterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(const_iterator a, const_iterator b) { return a.at_ <=> b.at_; }

   private:
    const SharedText* const* at_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = std::size_t;

  EntryList();
  EntryList(const EntryList& other);
  EntryList(EntryList&& other) noexcept;
  EntryList& operator=(const EntryList& other);
  EntryList& operator=(EntryList&& other) noexcept;
  ~EntryList();

  std::size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }
  // The text of entry `i` (i < size()); valid until the list is next
  // changed.
  std::string_view operator[](std::size_t i) const { return view(texts_[i]); }
  std::string_view front() const { return view(texts_.front()); }
  std::string_view back() const { return view(texts_.back()); }
  const_iterator begin() const { return const_iterator(texts_.data()); }
  const_iterator end() const { return const_iterator(texts_.data() + texts_.size()); }

  void push_back(std::string_view text);
  void clear();
  // Shares the texts this list still keeps itself, now.
  void share();
  // The index of the first entry equal to `text`, or -1.
  int find(std::string_view text) const;

  friend bool operator==(const EntryList& a, const EntryList& b);
  friend bool operator==(const EntryList& a, const std::vector<std::string>& b);

  // Bytes held by the texts of the pool, in all lists of the process
  // together (for benchmarks). Texts a list keeps until it shares them
  // are not counted.
  static std::size_t sharedBytes();

 private:
  class Staging;
  static std::string_view view(const SharedText* text) { return text->text(); }
  // How many of the last entries have texts the list keeps itself.
  std::size_t stagedCount() const;
  // The entries whose texts are in the pool: all but the staged ones.
  std::size_t sharedCount() const { return texts_.size() - stagedCount(); }
  void shareStaged();

  std::vector<const SharedText*> texts_;
  // The texts of the last entries, while the list keeps them (null when
  // it keeps none: short lists never need it).
  std::unique_ptr<Staging> staging_;
};

}  // namespace alchemw
