// Card numbers masked in texts that leave the order files: the copies of
// order records the host keeps for its operator and the visit summary.
#pragma once

#include <string>
#include <string_view>

namespace host {

// `text` with each run of 13 to 19 digits (single blanks or dashes may
// separate them, as in "4111 1111 1111 1234") shown with every digit but
// the last four as an asterisk. Shorter numbers (phones, cheque numbers,
// dates, amounts) stay as they are.
std::string maskCardNumbers(std::string_view text);

}  // namespace host
