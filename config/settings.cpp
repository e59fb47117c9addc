// The settings loader: every key of "QUILLORA.INI", read in a fixed order
// (the default of "Line5" is the "CurrencyNation" read before it, and the
// help path is built from the program directory). Each read passes the
// reader a size of the key's maximum plus one, so a longer value is cut to
// the maximum. The file is read once for all the keys. Nothing is written
// back and nothing can fail: a missing file, section or key gives the
// default, and so does a file larger than 1 MiB (with an error line).
#include "config/settings.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "ordering/activity_line.h"
#include "ordering/quillora.h"
#include "platform/profile.h"
#include "common/fixed_text.h"

namespace quillora {

using common::copyText;
using common::formatBounded;
using common::trimRight;
using common::textToLong;
using common::textToDouble;

namespace {

constexpr const char* SettingsFile = "QUILLORA.INI";

// Reads `key` of `section` into `buffer`, keeping at most `maxLength`
// characters (buffer holds at least maxLength + 1 bytes).
void readSetting(const std::string& text, const char* section, const char* key, const char* defaultText,
                 char* buffer, std::size_t maxLength) {
  const std::string value = platform::profileStringFromText(text, section, key, defaultText, maxLength + 1);
  std::memcpy(buffer, value.data(), value.size());
  buffer[value.size()] = '\0';
}

template <std::size_t N>
void readSetting(const std::string& text, const char* section, const char* key, const char* defaultText,
                 char (&buffer)[N], std::size_t maxLength) {
  static_assert(N >= 2);
  readSetting(text, section, key, defaultText, static_cast<char*>(buffer), maxLength < N ? maxLength : N - 1);
}

// Switch rule: on when the first character is "Y" in either case; a
// missing key reads as "Y", an empty value as off.
std::int16_t readSwitch(const std::string& text, const char* key) {
  char value[2];
  readSetting(text, "OUTPUT", key, "Y", value, 1);
  return (value[0] == 'Y' || value[0] == 'y') ? 1 : 0;
}

// User-number rule: an empty value (also a missing key) is NoNumber,
// anything else its leading number (0 when it has none).
std::int32_t readUserNumber(const std::string& text, const char* key) {
  char value[6];
  readSetting(text, "MAILING LIST", key, "", value, 5);
  return value[0] == '\0' ? NoNumber : textToLong(value);
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Splits `text` into runs of characters other than white space, as a scan
// with twenty "%s" conversions does: each run goes to the next of the 20
// slots, cut to the slot's 19 characters, and runs past the twentieth are
// ignored. Returns the number of names stored, or -1 when there is none.
std::int16_t splitCreditCards(const char* text, char (&names)[20][20]) {
  for (auto& name : names) name[0] = '\0';
  std::int16_t count = 0;
  const char* p = text;
  while (count < 20) {
    while (isWhiteSpace(*p)) ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && !isWhiteSpace(*p)) ++p;
    copyText(names[count], std::string_view(start, static_cast<std::size_t>(p - start)));
    ++count;
  }
  return count == 0 ? -1 : count;
}

}  // namespace

void loadSettings(Quillora& q) {
  std::string text;
  if (platform::readProfileFile(SettingsFile, platform::ProfileFileLimit, text) == platform::ProfileRead::TooLarge)
    addActivityLine(q.hostHandle, ActivityKind::Error,
                    "Quillora error. Settings file QUILLORA.INI is larger than 1 MiB; the defaults are used!");

  // 1-2: program directory without trailing backslashes; the help file in it.
  readSetting(text, "QUILLORA", "ProgDir", "c:\\durir", q.progDir, 127);
  trimRight(q.progDir, '\\');
  char helpFile[255];
  readSetting(text, "QUILLORA", "HelpFile", "qlhelp.txt", helpFile, 254);
  formatBounded(q.helpFilePath, sizeof q.helpFilePath, "%s\\%s", q.progDir, helpFile);

  // 3-8: which order files are written, and their names.
  q.useVerbose = readSwitch(text, "UseVerbose");
  q.useLaundry = readSwitch(text, "UseLaundry");
  q.useCSV = readSwitch(text, "UseCSV");
  readSetting(text, "OUTPUT", "VerboseListExt", "", q.verboseListExt, 3);
  readSetting(text, "OUTPUT", "LaundryListExt", "", q.laundryListExt, 3);
  readSetting(text, "OUTPUT", "CSVOutputFile", "", q.csvOutputFile, 19);

  // 9-11: how amounts are shown. The decimal display stays a text; the
  // places that format amounts convert it.
  readSetting(text, "CURRENCY", "CurrencySymbol", "$", q.currencySymbol, 4);
  readSetting(text, "CURRENCY", "CurrencyNation", "", q.currencyNation, 8);
  readSetting(text, "CURRENCY", "CurrencyDecimalDisplay", "2", q.decimalDisplay, 1);

  // 12: the credit cards offered.
  char cards[255];
  readSetting(text, "CURRENCY", "CreditCards", "", cards, 254);
  q.creditCardCount = splitCreditCards(cards, q.creditCards);

  // 13-15: one tax; the other four slots stay empty and zero.
  for (int i = 0; i < 5; ++i) {
    q.taxNames[i][0] = '\0';
    q.taxRates[i] = 0.0f;
  }
  readSetting(text, "CURRENCY", "Tax1Name", "", q.taxNames[0], 19);
  readSetting(text, "CURRENCY", "Tax1Percent", "", q.taxPercentTexts[0], 6);
  q.taxRates[0] = static_cast<float>(textToDouble(q.taxPercentTexts[0]));

  // 16-20: where cheque payments are sent; line 5 defaults to the nation.
  readSetting(text, "MAIL ADDRESS", "Line1", "", q.mailAddress[0], 63);
  readSetting(text, "MAIL ADDRESS", "Line2", "", q.mailAddress[1], 63);
  readSetting(text, "MAIL ADDRESS", "Line3", "", q.mailAddress[2], 63);
  readSetting(text, "MAIL ADDRESS", "Line4", "", q.mailAddress[3], 63);
  readSetting(text, "MAIL ADDRESS", "Line5", q.currencyNation, q.mailAddress[4], 63);

  // 21-24: who receives the invoice, and who sends the caller's copy.
  // "MailFrom" has no empty test: empty or missing gives 0.
  q.mailingList[0] = readUserNumber(text, "Mail1");
  q.mailingList[1] = readUserNumber(text, "Mail2");
  q.mailingList[2] = readUserNumber(text, "Mail3");
  char mailFrom[6];
  readSetting(text, "MAILING LIST", "MailFrom", "", mailFrom, 5);
  q.mailFrom = textToLong(mailFrom);
}

}  // namespace quillora
