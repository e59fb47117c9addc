// Date texts from host date values.
//
// A host date value is a signed 32-bit count of minutes on the host's scale:
// Unix time in minutes plus HostDateEpochMinutes. NoNumber means that the
// host has no date.
#pragma once

#include <cstdint>
#include <string>

namespace quillora {

// Unix minute 0 (1 January 1970 00:00 UTC) on the host's scale.
constexpr std::int64_t HostDateEpochMinutes = 1035594420;

// The text shown in place of a date when the host has none.
inline constexpr const char* NoDateText = "<no date avail>";

// The text of host date value `value` in layout `layout`, in the process's
// local time zone (localtime_r):
//   1 "Tue, Mar  5/96"            4 "14"
//   2 "Mar  5/96"                 5 "14:05 Tue, Mar  5, 1996"
//   3 "Mar/96"                    6 "14:05 Mar 05 1996"
//   any other number: the whole calendar text "Tue Mar 05 14:05:00 1996\n".
// Layouts 1, 2 and 5 show a day below 10 with a space in place of the
// leading zero. For NoNumber the result is "<no date avail>", except in
// layout 4, which gives "--". The arithmetic is 64-bit, so every 32-bit
// value maps to its true date; a date whose year is not 0 to 9999 (which
// the fixed four-digit calendar text cannot hold) also gives the no-date
// text.
std::string FormatHostDate(std::int32_t value, int layout);

}  // namespace quillora
