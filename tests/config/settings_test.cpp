// The settings loader: defaults with no settings file, the rules of each
// key, and the maxima that cut long values.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.h"
#include "platform/file_system.h"
#include "ordering/quillora.h"
#include "records/order_amounts.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/quillora_module.h"
#include "tests/support/recording_host.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using quillora::NoNumber;
using quillora::Quillora;

class Settings : public ::testing::Test {
 protected:
  // A fresh instance with its settings loaded from `ini` (no file when
  // `ini` is null).
  std::unique_ptr<Quillora> load(const char* ini) {
    if (ini != nullptr) dir.write("QUILLORA.INI", ini);
    auto q = std::make_unique<Quillora>(7);
    quillora::loadSettings(*q);
    return q;
  }
  std::unique_ptr<Quillora> load(const std::string& ini) { return load(ini.c_str()); }

  testing_support::RecordingHost host;
  testing_support::TempDir dir;
  testing_support::PlatformScope scope{dir.path()};
};

TEST_F(Settings, NoSettingsFileGivesEveryDefault) {
  const auto q = load(nullptr);
  EXPECT_STREQ(q->progDir, "c:\\durir");
  EXPECT_STREQ(q->helpFilePath, "c:\\durir\\qlhelp.txt");
  EXPECT_EQ(q->useVerbose, 1);
  EXPECT_EQ(q->useLaundry, 1);
  EXPECT_EQ(q->useCSV, 1);
  EXPECT_STREQ(q->verboseListExt, "");
  EXPECT_STREQ(q->laundryListExt, "");
  EXPECT_STREQ(q->csvOutputFile, "");
  EXPECT_STREQ(q->currencySymbol, "$");
  EXPECT_STREQ(q->currencyNation, "");
  EXPECT_STREQ(q->decimalDisplay, "2");
  EXPECT_EQ(quillora::amountDecimals(*q), 2);
  EXPECT_EQ(q->creditCardCount, -1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(q->taxNames[i], "") << i;
    EXPECT_EQ(q->taxRates[i], 0.0f) << i;
    EXPECT_STREQ(q->mailAddress[i], "") << i;
  }
  EXPECT_STREQ(q->taxPercentTexts[0], "");
  for (const std::int32_t n : q->mailingList) EXPECT_EQ(n, NoNumber);
  EXPECT_EQ(q->mailFrom, 0);
}

TEST_F(Settings, ProgDirLosesEveryTrailingBackslash) {
  struct Case {
    const char* ini;
    const char* progDir;
    const char* helpFilePath;
  };
  for (const Case& c : {
           Case{"[QUILLORA]\nProgDir=d:\\shop\\\\\\\n", "d:\\shop", "d:\\shop\\qlhelp.txt"},
           Case{"[QUILLORA]\nProgDir=c:\\\n", "c:", "c:\\qlhelp.txt"},
           Case{"[QUILLORA]\nProgDir=\nHelpFile=Help.TXT\n", "", "\\Help.TXT"},
           Case{"[quillora]\nHelpFile=\n", "c:\\durir", "c:\\durir\\"},
       }) {
    const auto q = load(c.ini);
    EXPECT_STREQ(q->progDir, c.progDir) << c.ini;
    EXPECT_STREQ(q->helpFilePath, c.helpFilePath) << c.ini;
  }
}

TEST_F(Settings, LongProgDirAndHelpFileAreCutToTheirFields) {
  const std::string dir130 = "c:\\" + std::string(127, 'd');
  const std::string help300(300, 'h');
  const auto q = load("[QUILLORA]\nProgDir=" + dir130 + "\nHelpFile=" + help300 + "\n");
  EXPECT_EQ(std::string(q->progDir), dir130.substr(0, 127));
  // 127 + a backslash + 254 would be 382: the path is cut to 255.
  EXPECT_EQ(std::string(q->helpFilePath), (dir130.substr(0, 127) + "\\" + help300).substr(0, 255));
}

TEST_F(Settings, SwitchRuleReadsTheFirstCharacterOnly) {
  struct Case {
    const char* line;
    std::int16_t expected;
  };
  for (const Case& c : {
           Case{"UseCSV=yes", 1},
           Case{"UseCSV=Y", 1},
           Case{"UseCSV=y", 1},
           Case{"UseCSV=no", 0},
           Case{"UseCSV=", 0},
           Case{"UseCSV=1", 0},
           Case{"UseCSV= \"Yes\"", 1},
           Case{"Other=n", 1},
       }) {
    const auto q = load(std::string("[OUTPUT]\n") + c.line + "\n");
    EXPECT_EQ(q->useCSV, c.expected) << c.line;
  }
  const auto q = load("[Output]\nUseVerbose=n\nUseLaundry=Y\nUseCSV=N\n");
  EXPECT_EQ(q->useVerbose, 0);
  EXPECT_EQ(q->useLaundry, 1);
  EXPECT_EQ(q->useCSV, 0);
}

TEST_F(Settings, DecimalDisplayIsKeptAsItsFirstCharacter) {
  struct Case {
    const char* line;
    const char* text;
    int decimals;
  };
  for (const Case& c : {
           Case{"CurrencyDecimalDisplay=0", "0", 0},
           Case{"CurrencyDecimalDisplay=1", "1", 1},
           Case{"CurrencyDecimalDisplay=7", "7", 2},
           Case{"CurrencyDecimalDisplay=", "", 0},
           Case{"CurrencyDecimalDisplay=x", "x", 0},
           Case{"CurrencyDecimalDisplay=12", "1", 1},
           Case{"Other=0", "2", 2},
       }) {
    const auto q = load(std::string("[CURRENCY]\n") + c.line + "\n");
    EXPECT_STREQ(q->decimalDisplay, c.text) << c.line;
    EXPECT_EQ(quillora::amountDecimals(*q), c.decimals) << c.line;
  }
}

TEST_F(Settings, CreditCardsSplitAtWhiteSpace) {
  std::string names21;
  for (int i = 1; i <= 21; ++i) names21 += "Card" + std::to_string(i) + " ";
  struct Case {
    std::string value;
    std::int16_t count;
    std::vector<std::string> names;
  };
  for (const Case& c : {
           Case{"Visa   MasterCard \t  Amex", 3, {"Visa", "MasterCard", "Amex"}},
           Case{"Diners Club", 2, {"Diners", "Club"}},
           Case{"  Visa  ", 1, {"Visa"}},
           Case{"NorthernAtlanticBankCard Visa", 2, {"NorthernAtlanticBan", "Visa"}},
           Case{"", -1, {}},
           Case{" \t ", -1, {}},
           Case{names21, 20, {"Card1", "Card2", "Card3", "Card4", "Card5", "Card6", "Card7", "Card8", "Card9",
                              "Card10", "Card11", "Card12", "Card13", "Card14", "Card15", "Card16", "Card17",
                              "Card18", "Card19", "Card20"}},
       }) {
    const auto q = load("[CURRENCY]\nCreditCards=" + c.value + "\n");
    EXPECT_EQ(q->creditCardCount, c.count) << c.value;
    for (std::size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(std::string(q->creditCards[i]), i < c.names.size() ? c.names[i] : "") << c.value << " slot " << i;
    }
  }
}

TEST_F(Settings, TaxPercentIsKeptAsTextAndAsNumber) {
  struct Case {
    const char* line;
    const char* text;
    float rate;
  };
  for (const Case& c : {
           Case{"Tax1Percent=7.5", "7.5", 7.5f},
           Case{"Tax1Percent=", "", 0.0f},
           Case{"Tax1Percent=12.34567", "12.345", 12.345f},
           Case{"Tax1Percent=1.5e1", "1.5e1", 15.0f},
           Case{"Tax1Percent=GST", "GST", 0.0f},
       }) {
    const auto q = load(std::string("[CURRENCY]\nTax1Name=Goods and Services Tax\n") + c.line + "\n");
    EXPECT_STREQ(q->taxPercentTexts[0], c.text) << c.line;
    EXPECT_EQ(q->taxRates[0], c.rate) << c.line;
    EXPECT_STREQ(q->taxNames[0], "Goods and Services ") << c.line;  // 19 characters
    for (int i = 1; i < 5; ++i) {
      EXPECT_STREQ(q->taxNames[i], "");
      EXPECT_STREQ(q->taxPercentTexts[i], "");
      EXPECT_EQ(q->taxRates[i], 0.0f);
    }
  }
}

TEST_F(Settings, UserNumbers) {
  struct Case {
    const char* line;
    std::int32_t mail1;
  };
  for (const Case& c : {
           Case{"Mail1=", NoNumber},
           Case{"Other=3", NoNumber},
           Case{"Mail1=12", 12},
           Case{"Mail1=abc", 0},
           Case{"Mail1=123456", 12345},
           Case{"Mail1=-4", -4},
       }) {
    const auto q = load(std::string("[MAILING LIST]\n") + c.line + "\n");
    EXPECT_EQ(q->mailingList[0], c.mail1) << c.line;
  }
  auto q = load("[Mailing List]\nMail2=2\nMail3=3\nMailFrom=\n");
  EXPECT_EQ(q->mailingList[0], NoNumber);
  EXPECT_EQ(q->mailingList[1], 2);
  EXPECT_EQ(q->mailingList[2], 3);
  EXPECT_EQ(q->mailFrom, 0);
  q = load("[MAILING LIST]\nMailFrom=987654\n");
  EXPECT_EQ(q->mailFrom, 98765);
}

TEST_F(Settings, PaymentAddressLineFiveDefaultsToTheNation) {
  auto q = load("[CURRENCY]\nCurrencyNation=Canada\n[MAIL ADDRESS]\nLine2=12 Harbour Rd\n");
  EXPECT_STREQ(q->mailAddress[0], "");
  EXPECT_STREQ(q->mailAddress[1], "12 Harbour Rd");
  EXPECT_STREQ(q->mailAddress[4], "Canada");
  q = load("[CURRENCY]\nCurrencyNation=Canada\n[MAIL ADDRESS]\nLine5=\n");
  EXPECT_STREQ(q->mailAddress[4], "");
}

// Every text is cut to the maximum of its key, never to its field's width
// alone, and lands in its own field.
TEST_F(Settings, LongValuesAreCutToTheirMaxima) {
  const std::string long70(70, 'x');
  const auto q = load(
      "[OUTPUT]\nVerboseListExt=VERB\nLaundryListExt=LAUND\nCSVOutputFile=orders-of-the-whole-year.csv\n"
      "[CURRENCY]\nCurrencySymbol=EURO$\nCurrencyNation=Canadian dollars\n"
      "[MAIL ADDRESS]\nLine1=" + long70 + "\nLine3=three\nLine4=four\n");
  EXPECT_STREQ(q->verboseListExt, "VER");
  EXPECT_STREQ(q->laundryListExt, "LAU");
  EXPECT_STREQ(q->csvOutputFile, "orders-of-the-whole");
  EXPECT_STREQ(q->currencySymbol, "EURO");
  EXPECT_STREQ(q->currencyNation, "Canadian");
  EXPECT_EQ(std::string(q->mailAddress[0]), long70.substr(0, 63));
  EXPECT_STREQ(q->mailAddress[2], "three");
  EXPECT_STREQ(q->mailAddress[3], "four");
  EXPECT_STREQ(q->mailAddress[4], "Canadian");
}

// Every key comes from one reading of the file.
TEST_F(Settings, TheFileIsReadOnceForEveryKey) {
  dir.write("QUILLORA.INI", "[CURRENCY]\r\nCurrencySymbol=EUR\r\n");
  testing_support::CountingOpens counting;
  std::unique_ptr<quillora::Quillora> q;
  {
    platform::FileSystemScope installed(counting);
    q = load(nullptr);
  }
  EXPECT_EQ(counting.opened, 1);
  EXPECT_STREQ(q->currencySymbol, "EUR");
}

// More than 1 MiB is no settings file (a runaway file, a device): the
// defaults, and an error line that says so.
TEST_F(Settings, AFileOfMoreThanOneMebibyteGivesTheDefaultsAndAnErrorLine) {
  std::string big = "[CURRENCY]\r\nCurrencySymbol=EUR\r\n";
  big.resize((1u << 20) + 1, ' ');
  const auto q = load(big);
  EXPECT_STREQ(q->currencySymbol, "$");
  ASSERT_EQ(host.activity.size(), 1u);
  EXPECT_NE(host.activity[0].find("QUILLORA.INI is larger than 1 MiB"), std::string::npos) << host.activity[0];

  host.clearRecords();
  big.resize(1u << 20);
  EXPECT_STREQ(load(big)->currencySymbol, "EUR");
  EXPECT_TRUE(host.activity.empty());
}

// Files that are not files: a FIFO that nobody writes would hang the visit,
// /dev/zero would never end. Neither is read; the defaults hold.
TEST_F(Settings, AFifoOrADeviceAsTheSettingsFileGivesTheDefaults) {
  ASSERT_EQ(::mkfifo(dir.path("QUILLORA.INI").c_str(), 0600), 0);
  EXPECT_STREQ(load(nullptr)->currencySymbol, "$");
  ASSERT_EQ(::unlink(dir.path("QUILLORA.INI").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.path("QUILLORA.INI").c_str()), 0);
  EXPECT_STREQ(load(nullptr)->progDir, "c:\\durir");
}

TEST(SettingsInTheModule, FirstStepsUseTheLoadedSettings) {
  const host::EntryPoints& plug = testing_support::quilloraModule().entry();
  testing_support::Shop shop;
  shop.writeSettings(
      "\xEF\xBB\xBF; written by a UTF-8 editor\r\n[Quillora]\r\nProgDir = C:\\SHOP\\\\\r\n"
      "[Currency]\r\nCurrencySymbol=\xE2\x82\xAC\r\nCurrencyNation=EUR\r\nCreditCards=Visa  Amex\r\n");
  shop.writeListings("DEMO", 1);
  testing_support::RecordingHost host;
  host.commandLineText = "DEMO";
  constexpr std::uint32_t Handle = 11;
  char buffer[256] = {};
  plug.PLUGTYPE(Handle, buffer);
  EXPECT_EQ(plug.PLUGPROCESS(Handle), 1);
  EXPECT_EQ(plug.PLUGPROCESS(Handle), 0);
  plug.PLUGDESTROY(Handle);
  ASSERT_TRUE(host.boxes.empty()) << host.boxes.front().caption;
  ASSERT_FALSE(host.dialogs.empty());
  const alchemw::DialogItem* cards = host.dialogs.back().find(119);
  ASSERT_NE(cards, nullptr);
  EXPECT_EQ(cards->entries, (std::vector<std::string>{"Visa", "Amex"}));
  const alchemw::DialogItem* list = host.dialogs.back().find(118);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_TRUE(list->entries[0].ends_with("\x80  1.50 EUR")) << list->entries[0];
}

}  // namespace
