#include "platform/profile.h"

#include <cstring>
#include <optional>

#include "common/code_page_1252.h"
#include "common/utf8.h"
#include "platform/file_access.h"
#include "platform/platform_settings.h"
#include "platform/windows_path.h"

namespace platform {
namespace {

// The file's bytes in code page 1252: a file that begins with the UTF-8
// byte-order mark is UTF-8 and is converted; any other file already is.
std::string textIn1252(std::string_view bytes) {
  constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
  if (!bytes.starts_with(Utf8Mark)) return std::string(bytes);
  const std::string_view utf8 = bytes.substr(Utf8Mark.size());
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> c = common::decodeUtf8(utf8, i);
    const std::optional<unsigned char> byte = c ? common::cp1252Byte(*c) : std::nullopt;
    text += byte ? static_cast<char>(*byte) : '?';
  }
  return text;
}

// ---- Parsing -------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Section and key names compare without regard to ASCII letter case only.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// One pair of matching quotes around the whole text is removed; a lone or
// unbalanced quote stays.
std::string_view stripQuotes(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

// The next line of `text` from `pos`, without its end (CR LF, LF or CR);
// pos moves past the end.
std::string_view nextLine(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) {
    pos = text.size();
    return text.substr(start);
  }
  pos = end + 1;
  if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  return text.substr(start, end - start);
}

// The value of `key` in the first section named `section`, quotes
// stripped, or nothing. `text` is in code page 1252.
std::optional<std::string_view> findValue(std::string_view text, std::string_view section, std::string_view key) {
  section = trimBlanks(section);
  key = trimBlanks(key);
  if (key.empty()) return std::nullopt;
  bool inSection = false;
  bool sectionSeen = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view line = trimBlanks(nextLine(text, pos));
    if (line.starts_with('[')) {
      const std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        // Only the first section of the name is read.
        if (sectionSeen) return std::nullopt;
        inSection = sameName(trimBlanks(line.substr(1, close - 1)), section);
        sectionSeen = inSection;
        continue;
      }
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (sameName(trimBlanks(line.substr(0, equals)), key))
      return stripQuotes(trimBlanks(line.substr(equals + 1)));
  }
  return std::nullopt;
}

// What a caller's buffer receives: the text up to any zero byte, cut to
// size - 1 characters.
std::string cutForBuffer(std::string_view text, std::size_t size) {
  if (size == 0) return {};
  text = text.substr(0, text.find('\0'));
  return std::string(text.substr(0, size - 1));
}

// ---- Files ---------------------------------------------------------------

bool hasDirectory(const char* fileName) { return std::strpbrk(fileName, "\\/:") != nullptr; }

}  // namespace

ProfileRead readProfileFile(const char* fileName, std::size_t limit, std::string& bytes) {
  bytes.clear();
  if (fileName == nullptr || *fileName == '\0') return ProfileRead::Missing;
  const std::string path = hasDirectory(fileName) ? std::string(fileName) : windowsDirectory() + "/" + entryNameIgnoringCase(windowsDirectory(), fileName);
  const std::int16_t handle = openForReading(path.c_str());
  if (handle < 0) return ProfileRead::Missing;
  char block[4096];
  for (;;) {
    const long n = readFile(handle, block, sizeof block);
    if (n < 0) {
      closeFile(handle);
      bytes.clear();
      return ProfileRead::Unreadable;
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      closeFile(handle);
      bytes.clear();
      return ProfileRead::TooLarge;
    }
  }
  closeFile(handle);
  return ProfileRead::Read;
}

namespace {

std::optional<std::string> readWholeProfile(const char* fileName) {
  std::string bytes;
  if (readProfileFile(fileName, ProfileFileLimit, bytes) != ProfileRead::Read) return std::nullopt;
  return bytes;
}

}  // namespace

std::string profileStringFromText(std::string_view fileText, const char* section, const char* key,
                                  const char* defaultText, std::size_t size) {
  if (section != nullptr && key != nullptr) {
    const std::string text = textIn1252(fileText);
    if (const auto value = findValue(text, section, key)) return cutForBuffer(*value, size);
  }
  std::string_view fallback = defaultText ? std::string_view(defaultText) : std::string_view();
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return cutForBuffer(stripQuotes(fallback), size);
}

std::int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                     std::int16_t size, const char* fileName) {
  if (buffer == nullptr || size < 1) return 0;
  std::optional<std::string> bytes;
  if (fileName != nullptr && *fileName != '\0' && section != nullptr && key != nullptr)
    bytes = readWholeProfile(fileName);
  const std::string value =
      profileStringFromText(bytes ? *bytes : std::string(), section, key, defaultText, static_cast<std::size_t>(size));
  std::memcpy(buffer, value.data(), value.size());
  buffer[value.size()] = '\0';
  return static_cast<std::int16_t>(value.size());
}

}  // namespace platform
