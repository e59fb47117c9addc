// quillora-list-font-table: writes the list font's metrics file, which the
// build runs so that measuring at run time needs neither FreeType nor the
// font (see platform/list_font_file.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/list_font_file.h"
#include "platform/list_font_metrics.h"
#include "platform/text_extent.h"

namespace {

// The default font and the pixel size fill the %s and %d of the text, in that order.
void printUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: quillora-list-font-table OUTPUT [FONT]\n"
               "\n"
               "Writes the advances and pair kerning of FONT (default %s) at %d pixels\n"
               "to OUTPUT, the metrics file that libplatform.so measures list texts with\n"
               "when it lies beside it and FONT is unchanged since.\n"
               "\n"
               "When OUTPUT already holds FONT's metrics it is left as it is. When FONT\n"
               "is missing or cannot be read, OUTPUT is removed and the program succeeds:\n"
               "texts are then measured from the font itself, when there is one at run time.\n",
               platform::ListFontFile, platform::ListFontPixelSize);
}

// A file that is already gone counts as removed. Any other failure is only reported and does not
// change the exit status.
void removeOutput(const std::string& output) {
  if (::unlink(output.c_str()) != 0 && errno != ENOENT)
    std::fprintf(stderr, "quillora-list-font-table: cannot remove %s: %s\n", output.c_str(), std::strerror(errno));
}

}  // namespace

// Identifies the font, stops if the output already matches it, and otherwise computes and writes
// the metrics. The exit status is 0 also when there is no readable font, 1 when the file cannot be
// written and 2 for a wrong number of arguments.
int main(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    printUsage(stdout);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    printUsage(stderr);
    return 2;
  }
  const std::string output = argv[1];
  const char* fontFile = argc == 3 ? argv[2] : platform::ListFontFile;

  // Taken before the metrics are read: if the font is replaced in between, the file records the
  // older identity and will not match the new font.
  const auto font = platform::identifyFontFile(fontFile);
  if (!font) {
    std::printf("quillora-list-font-table: no font %s (%s); no metrics file written\n", fontFile,
                std::strerror(errno));
    // Metrics left from an earlier run must not outlive the font they describe.
    removeOutput(output);
    return 0;
  }
  // The mapping is only a test here and is released at once.
  if (platform::mapListFontFile(output, *font, platform::ListFontPixelSize)) return 0;  // up to date

  // Kept on the heap because the tables take about 257 KiB.
  auto metrics = std::make_unique<QuilloraListFontMetrics>();
  if (quillora_list_font_metrics(fontFile, platform::ListFontPixelSize, metrics.get()) != 1) {
    std::printf("quillora-list-font-table: %s is not a font FreeType can read; no metrics file written\n", fontFile);
    removeOutput(output);
    return 0;
  }
  std::string error;
  if (!platform::writeListFontFile(output, *font, platform::ListFontPixelSize, *metrics, error)) {
    // An output from an earlier run is still in place here, since only a complete file is renamed
    // over it.
    std::fprintf(stderr, "quillora-list-font-table: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
