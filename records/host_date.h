// Date texts from host date values.
//
// A host date value is a signed 32-bit count of minutes on the host's scale:
// Unix time in minutes plus HostEpochMinutes (quillora/host_services.h).
// NoNumber means that the host has no date.
#pragma once

#include <cstdint>
#include <string>

namespace quillora {

// The text shown in place of a date when the host has none.
inline constexpr const char* NoDateText = "<no date avail>";

// The layouts of a date text, shown for Tuesday 5 March 1996, 14:05, by
// their layout numbers. A number outside the list (only a cast makes one)
// gives the whole calendar text.
enum class DateLayout : int {
  Calendar = 0,          // "Tue Mar 05 14:05:00 1996\n", the whole calendar text
  WeekdayShortDate = 1,  // "Tue, Mar  5/96"
  ShortDate = 2,         // "Mar  5/96"
  MonthYear = 3,         // "Mar/96"
  Hour = 4,              // "14"
  TimeWeekdayDate = 5,   // "14:05 Tue, Mar  5, 1996": the invoices and the two order lists
  TimeDate = 6,          // "14:05 Mar 05 1996": the CSV order file, without commas
};

// The text of host date value `value` in layout `layout`, in the process's
// local time zone (localtime_r). WeekdayShortDate, ShortDate and
// TimeWeekdayDate show a day below 10 with a space in place of the leading
// zero. For NoNumber the result is "<no date avail>", except in the Hour
// layout, which gives "--". The arithmetic is 64-bit, so every 32-bit
// value maps to its true date; a date whose year is not 0 to 9999 (which
// the fixed four-digit calendar text cannot hold) also gives the no-date
// text.
std::string FormatHostDate(std::int32_t value, DateLayout layout);

}  // namespace quillora
