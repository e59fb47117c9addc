// The card number as it may be shown outside the order files.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

// `number` with every digit but the last four replaced by an asterisk;
// blanks, dashes and other characters stay where they are, so
// "4111 1111 1111 1234" becomes "**** **** **** 1234". A number of four
// digits or fewer is returned as it stands.
std::string maskedCardNumber(std::string_view number);

}  // namespace quillora
