// Texts between code page 1252 and the page: conversion both ways, escaping,
// and the parts of a request the pages read.
#include <gtest/gtest.h>

#include "host/web/web_text.h"

namespace {

using namespace host::web;

// Each row is checked in both directions, so a row belongs here only if its mapping loses nothing.
// The five bytes that code page 1252 leaves undefined pass through as the code points of the same
// value: 0x81 becomes U+0081, encoded C2 81.
TEST(WebText, Cp1252BecomesUtf8AndBack) {
  struct Case {
    std::string cp1252, utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\x80", "\xE2\x82\xAC"},           // euro sign
      {"caf\xE9", "caf\xC3\xA9"},         // e acute
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: C1 code points
      {"\xFF", "\xC3\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8) << c.cp1252;
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

// A bad or unmappable sequence yields one question mark as a whole, not one per byte: the four
// emoji bytes give a single "?" and the "!" after them survives.
TEST(WebText, CharactersCp1252LacksAndMalformedUtf8BecomeQuestionMarks) {
  EXPECT_EQ(utf8ToCp1252("\xE4\xB8\xAD"), "?");            // a CJK character
  EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80!"), "?!");      // an emoji
  EXPECT_EQ(utf8ToCp1252("a\xC3"), "a?");                  // cut short
  EXPECT_EQ(utf8ToCp1252("\xC0\xAF"), "?");                // overlong "/"
  EXPECT_EQ(utf8ToCp1252("\xED\xA0\x80"), "?");            // a surrogate
}

TEST(WebText, HtmlTextEscapesAndDropsControlBytes) {
  EXPECT_EQ(htmlText("<script>alert(1)</script>"), "&lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(htmlText("a\"b'c&d"), "a&quot;b&#39;c&amp;d");
  // The literal is split because \x7fC would be read as one hex escape. Length 8 takes in the
  // terminating NUL after the seven characters, so NUL must be dropped too.
  EXPECT_EQ(htmlText(std::string("x\x7f" "C$y\x01z", 8)), "xC$yz");
  // With true, CR LF counts as one break, not two.
  EXPECT_EQ(htmlText("one\rtwo\r\nthree\nfour", true), "one<br>two<br>three<br>four");
  EXPECT_EQ(htmlText("one\rtwo", false), "onetwo");
  EXPECT_EQ(htmlText("tab\there"), "tab\there");
}

TEST(WebText, JsonStringsCannotCloseTheirScriptBlock) {
  const std::string json = jsonString("</script><b>\"&\\\n");
  EXPECT_EQ(json.find('<'), std::string::npos);
  EXPECT_EQ(json.find('&'), std::string::npos);
  EXPECT_EQ(json, "\"\\u003c/script\\u003e\\u003cb\\u003e\\\"\\u0026\\\\\\u000a\"");
}

TEST(WebText, FormsAndCookies) {
  // A repeated name keeps its values in order, and formValue returns the first. A bare name is
  // present but empty, unlike a missing one. Malformed escapes stay as written.
  const FormFields f = parseForm("a=1&b=two+words&c=%3Cx%3E&a=2&flag&bad=%zz%4");
  EXPECT_EQ(formValue(f, "a"), "1");
  EXPECT_EQ(formValues(f, "a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(formValue(f, "b"), "two words");
  EXPECT_EQ(formValue(f, "c"), "<x>");
  EXPECT_EQ(formValue(f, "flag"), "");
  EXPECT_EQ(formValue(f, "bad"), "%zz%4");
  EXPECT_FALSE(formValue(f, "missing"));
  EXPECT_EQ(urlDecode(urlEncode("c:\\orders/VERBOSE.TXT & more")), "c:\\orders/VERBOSE.TXT & more");

  EXPECT_EQ(cookieValue("qpre=abc; qsid=123; qjs=1", "qsid"), "123");
  // The whole name must match; a search for "qsid=" alone would stop inside "xqsid=no".
  EXPECT_EQ(cookieValue("xqsid=no; qsid=yes", "qsid"), "yes");
  EXPECT_EQ(cookieValue("qsid", "qsid"), "");
}

TEST(WebText, IntegersAreWholeDecimalNumbers) {
  EXPECT_EQ(parseInteger("42"), 42);
  EXPECT_EQ(parseInteger("-3"), -3);
  // The last entry has twenty digits and exceeds even an unsigned 64-bit integer, so overflow is
  // refused, not wrapped or clamped.
  for (const char* bad : {"", " 1", "1 ", "0x10", "12a", "99999999999999999999"}) EXPECT_FALSE(parseInteger(bad)) << bad;
}

}  // namespace
