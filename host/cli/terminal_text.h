// Texts of the plug-in (code page 1252, CR LF line ends) for a terminal
// that takes UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The text in UTF-8 with CR LF, a lone CR and a lone LF each ending a line
// ("\n"); tabs stay; every other control character (C0, DEL and the C1
// controls) is shown as \xHH, so that a mail cannot steer the terminal.
std::string terminalText(std::string_view bytes);

}  // namespace host
