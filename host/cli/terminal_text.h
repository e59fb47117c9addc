// Texts of the plug-in (code page 1252, CR LF line ends) for a terminal
// that takes UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The text in UTF-8 with CR LF, a lone CR and a lone LF each ending a line
// ("\n"); tabs stay; every other control character (C0, DEL and the C1
// controls) is shown as \xHH, so that a mail cannot steer the terminal.
std::string terminalText(std::string_view bytes);

// A host date value (minutes on the host's scale) as local time,
// "YYYY-MM-DD HH:MM"; "-" for the no-date value.
std::string localDateText(std::int32_t hostDate);

}  // namespace host
