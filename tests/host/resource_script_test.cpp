// The resource script parser, and the templates found in a module file.
#include <gtest/gtest.h>

#include "host/services/module_resources.h"
#include "host/services/resource_script.h"
#include "tests/support/quillora_module.h"
#include "tests/support/temp_dir.h"

namespace {

using alchemw::parseResourceScript;

TEST(ResourceScript, ParsesDialogWithEveryStatementAndEscapes) {
  const auto r = parseResourceScript(
      "// a comment\n"
      "100 DIALOG 40, 30, 358, 269\n"
      "STYLE 0x90C800C0\n"
      "CLASS \"bordlg\"\n"
      "CAPTION \"Sales \"\"Order\"\" Form\"\n"
      "FONT 8, \"MS Sans Serif\"\n"
      "BEGIN\n"
      "  CONTROL \"Mailing  \\rAddress:\", -1, \"BorStatic\", 0x50020002, 14, 36, 34, 20\n"
      "  CONTROL \"\", 118, \"LISTBOX\", 0x50211089, 11, 120, 336, 58 // trailing note\n"
      "  CONTROL \"\\xAF\", 903, \"BorBtn\", 0x50008000, 300, 50, 28, 39\n"
      "END\n"
      "500 DIALOG 120, 80, 280, 159\n"
      "BEGIN\n"
      "END\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.dialogs.size(), 2u);
  const auto& d = r.dialogs[0];
  EXPECT_EQ(d.id, 100u);
  EXPECT_EQ(d.caption, "Sales \"Order\" Form");
  EXPECT_EQ(d.className, "bordlg");
  EXPECT_EQ(d.fontName, "MS Sans Serif");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.style, 0x90C800C0u);
  EXPECT_EQ(d.x, 40);
  EXPECT_EQ(d.height, 269);
  ASSERT_EQ(d.controls.size(), 3u);
  EXPECT_EQ(d.controls[0].text, "Mailing  \rAddress:");
  EXPECT_EQ(d.controls[0].id, -1);
  EXPECT_EQ(d.controls[1].id, 118);
  EXPECT_EQ(d.controls[1].className, "LISTBOX");
  EXPECT_EQ(d.controls[1].style, 0x50211089u);
  EXPECT_EQ(d.controls[1].width, 336);
  EXPECT_EQ(d.controls[2].text, "\xAF");
  EXPECT_EQ(r.dialogs[1].id, 500u);
  EXPECT_TRUE(r.dialogs[1].controls.empty());
}

TEST(ResourceScript, ReportsTheLineOfAnError) {
  struct Case {
    const char* script;
    const char* errorStart;
  };
  for (const Case& c : {
           Case{"100 DIALOG 1, 2, 3\nBEGIN\nEND\n", "line 1"},
           Case{"100 DIALOG 1, 2, 3, 4\nBEGIN\n  CONTROL \"x\", 5, \"EDIT\"\nEND\n", "line 3"},
           Case{"100 DIALOG 1, 2, 3, 4\nCAPTION \"unterminated\nBEGIN\nEND\n", "line 2"},
           Case{"100 DIALOG 1, 2, 3, 4\nBEGIN\n", "line 3"},
           Case{"100 MENU\n", "line 1"},
       }) {
    SCOPED_TRACE(c.script);
    const auto r = parseResourceScript(c.script);
    EXPECT_TRUE(r.dialogs.empty());
    EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << r.error;
  }
}

TEST(ModuleResources, FindsTheScriptInTheModulesResourceSection) {
  const auto section = alchemw::readElfSection(testing_support::quilloraModule().path(), ".rsrc");
  ASSERT_TRUE(section.has_value());
  EXPECT_EQ(section->back(), '\0');
  const auto res = alchemw::loadModuleResources(testing_support::quilloraModule().path());
  EXPECT_EQ(res.error, "");
}

TEST(ModuleResources, FilesThatAreNotModulesHaveNoResources) {
  testing_support::TempDir dir;
  dir.write("text.so", "not an ELF file at all");
  dir.write("short.so", "\x7f" "ELF\x02\x01");
  // A header claiming section headers far past the end of the file.
  std::string truncated(64, '\0');
  truncated.replace(0, 6, "\x7f" "ELF\x02\x01");
  truncated[0x28] = '\x10';
  truncated[0x29] = '\x27';
  truncated[0x3A] = 64;
  truncated[0x3C] = 5;
  dir.write("truncated.so", truncated);
  for (const char* name : {"text.so", "short.so", "truncated.so", "missing.so"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(alchemw::readElfSection(dir.path(name), ".rsrc").has_value());
    EXPECT_NE(alchemw::loadModuleResources(dir.path(name)).error, "");
  }
}

}  // namespace
