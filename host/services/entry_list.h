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
// call per line) and lists the same lines in the same order in every
// instance. So past its first EagerEntries entries a list does not look
// each text up in the pool: it writes the texts one after another into an
// open chunk of its own, and every BatchEntries of them (fewer when their
// bytes fill the chunk) become one chunk, shared whole by every list that
// adds the same texts in the same order (a lock and a look-up per chunk
// instead of per text). A list that finds its chunk already shared points
// its entries at that one and fills its open chunk again; otherwise its
// open chunk is the shared one, and the texts are never copied. The texts
// it still keeps become a chunk when the list is shared (the host does
// this when the dialog is shown); a copy of the list keeps its own copy of
// them. Reading makes no difference.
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

// One text, its bytes right behind it. Entries point at these: in the
// pool a text also has its count of holders and its hash in front of it;
// in a chunk or a list's open chunk it is just its size and bytes. Only
// entry_list.cpp creates, counts and frees them.
struct SharedText {
  std::uint32_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), size}; }
};

class EntryList {
 public:
  // The first entries of a list, whose texts are shared one by one.
  static constexpr std::size_t EagerEntries = 64;
  // Past those, texts are shared in chunks of this many.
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

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The text of entry `i` (i < size()); valid until the list is next
  // changed.
  std::string_view operator[](std::size_t i) const { return view(texts_[i]); }
  std::string_view front() const { return view(texts_[0]); }
  std::string_view back() const { return view(texts_[size_ - 1]); }
  const_iterator begin() const { return const_iterator(texts_); }
  const_iterator end() const { return const_iterator(texts_ + size_); }

  void push_back(std::string_view text);
  void clear();
  // Shares the texts this list still keeps itself, now, as one chunk.
  void share();
  // The index of the first entry equal to `text`, or -1.
  int find(std::string_view text) const;

  friend bool operator==(const EntryList& a, const EntryList& b);
  friend bool operator==(const EntryList& a, const std::vector<std::string>& b);

  // Bytes held by the texts of the pool and the chunks, in all lists of
  // the process together (for benchmarks). Texts a list keeps itself are
  // not counted.
  static std::size_t sharedBytes();
  // Bytes of the memory that long lists write their chunks in, in all
  // lists of the process together (for tests).
  static std::size_t slabBytes();

 private:
  class Tail;
  static std::string_view view(const SharedText* text) { return text->text(); }
  // The first entries, whose texts are in the pool one by one.
  std::size_t eagerCount() const { return size_ < EagerEntries ? size_ : EagerEntries; }
  // Room for one more entry, when size_ has reached ready_: the array
  // grows when full (in place where it can), and the next part of a long
  // one is made ready.
  void reserveOne();
  // push_back for all but a long list's next text in its open chunk.
  void addSlowly(std::string_view text);
  // Makes the texts the list keeps itself into a chunk; `keepBlocks`
  // keeps their memory for the next ones. All or nothing.
  void seal(bool keepBlocks);

  // The entries' texts: size_ of them in an array of capacity_ from
  // malloc, grown with realloc (a long list's array is moved by the
  // kernel's page tables instead of copied).
  const SharedText** texts_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // The entries up to which the array is ready to be written (capacity_,
  // or for a long array the end of the part whose pages are made).
  std::size_t ready_ = 0;
  // The chunks and kept texts past the first entries (null for lists no
  // longer than EagerEntries).
  std::unique_ptr<Tail> tail_;
};

}  // namespace alchemw
