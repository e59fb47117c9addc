// The order form and the confirmation of the sample shop at 80 by 25, as
// a caller's terminal shows them: in code page 437 and in UTF-8 (the bytes
// the host writes, read back by a small terminal) and in the plain mode.
// Set QUILLORA_UPDATE_GOLDEN=1 to write the files anew after a deliberate
// change of the look, and read them before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/terminal/screen_view.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/sample_visit.h"
#include "tests/terminal/screen_emulator.h"

namespace terminal {
namespace {

std::string goldenPath(const std::string& name) {
  return std::string(QUILLORA_SOURCE_DIR) + "/tests/data/golden/terminal/" + name;
}

void expectGolden(const std::string& name, const std::string& screen) {
  if (const char* update = std::getenv("QUILLORA_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(goldenPath(name), std::ios::binary) << screen;
    return;
  }
  EXPECT_EQ(screen, testing_support::readFile(goldenPath(name))) << "golden screen " << name;
}

std::string shown(const alchemw::Screen& screen, Encoding encoding, bool plain) {
  ViewOptions options;
  options.encoding = encoding;
  options.plain = plain;
  const ScreenView view(screen, options);
  terminal_testing::ScreenEmulator terminal(80, 25, encoding);
  terminal.feed(drawCanvas(view.draw(), nullptr, DrawOptions{encoding, !plain}));
  return terminal.text();
}

void expectAllThree(const alchemw::Screen& screen, const std::string& name) {
  expectGolden(name + ".cp437.txt", shown(screen, Encoding::Cp437, false));
  expectGolden(name + ".utf8.txt", shown(screen, Encoding::Utf8, false));
  expectGolden(name + ".plain.txt", shown(screen, Encoding::Utf8, true));
}

TEST(GoldenScreens, OrderFormAndConfirmation) {
  terminal_testing::SampleVisit visit;
  expectAllThree(visit.screen(), "order_form");

  alchemw::Screen form = visit.screen();
  form.dialog->setSelection(118, {0, 6, 36});
  form.dialog->setCurrent(119, 0);
  form.dialog->setText(111, "4111111111111111");
  form.dialog->setText(113, "09/27");
  visit.driver().answer(1);
  ASSERT_EQ(visit.screen().kind, alchemw::Screen::Kind::Dialog);
  expectAllThree(visit.screen(), "confirmation");
}

TEST(GoldenScreens, RedrawingWritesOnlyTheRowsThatChanged) {
  terminal_testing::SampleVisit visit;
  ScreenView view(visit.screen(), ViewOptions{});
  const TextCanvas before = view.draw();
  view.handle(Key::of(Key::Kind::Tab));
  const TextCanvas after = view.draw();
  const std::string bytes = drawCanvas(after, &before, DrawOptions{});
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(bytes.size(), 600u);
  terminal_testing::ScreenEmulator terminal(80, 25, Encoding::Cp437);
  terminal.feed(drawCanvas(before, nullptr, DrawOptions{}));
  terminal.feed(bytes);
  terminal_testing::ScreenEmulator fresh(80, 25, Encoding::Cp437);
  fresh.feed(drawCanvas(after, nullptr, DrawOptions{}));
  EXPECT_EQ(terminal.text(), fresh.text());
  EXPECT_EQ(terminal.cursorY(), after.cursorY());
}

}  // namespace
}  // namespace terminal
