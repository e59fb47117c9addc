// Counting and finding the set flags of a list's selection (a
// std::vector<bool>, one flag per entry) a machine word at a time, so that
// a long list's selection is read in a 64th of a pass over its flags.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

namespace alchemw {

#if defined(__GLIBCXX__)
namespace detail {
// The words holding the flags, 64 a word, the first flag in the lowest bit
// of the first word (libstdc++'s layout of std::vector<bool>).
inline const unsigned long* flagWords(const std::vector<bool>& flags) { return flags.begin()._M_p; }
constexpr std::size_t FlagsPerWord = sizeof(unsigned long) * 8;
}  // namespace detail
#endif

// How many flags are set.
inline std::size_t countSet(const std::vector<bool>& flags) {
#if defined(__GLIBCXX__)
  const std::size_t n = flags.size();
  if (n == 0) return 0;
  const unsigned long* words = detail::flagWords(flags);
  const std::size_t full = n / detail::FlagsPerWord;
  std::size_t count = 0;
  for (std::size_t w = 0; w < full; ++w) count += static_cast<std::size_t>(std::popcount(words[w]));
  if (const std::size_t rest = n % detail::FlagsPerWord)
    count += static_cast<std::size_t>(std::popcount(words[full] & ((1UL << rest) - 1)));
  return count;
#else
  std::size_t count = 0;
  for (const bool f : flags) count += f ? 1 : 0;
  return count;
#endif
}

// The index of the first set flag at or after `from`, or flags.size().
inline std::size_t nextSet(const std::vector<bool>& flags, std::size_t from) {
  const std::size_t n = flags.size();
  if (from >= n) return n;
#if defined(__GLIBCXX__)
  const unsigned long* words = detail::flagWords(flags);
  std::size_t w = from / detail::FlagsPerWord;
  unsigned long word = words[w] & (~0UL << (from % detail::FlagsPerWord));
  const std::size_t last = (n - 1) / detail::FlagsPerWord;
  while (word == 0) {
    if (++w > last) return n;
    word = words[w];
  }
  const std::size_t at = w * detail::FlagsPerWord + static_cast<std::size_t>(std::countr_zero(word));
  return at < n ? at : n;
#else
  while (from < n && !flags[from]) ++from;
  return from;
#endif
}

}  // namespace alchemw
