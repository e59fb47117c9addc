// The item identifiers of dialog 100, the order form
// (ordering/order_form_dialog.rc): the one place the reader, the listing
// layout and the form name them.
#pragma once

#include <cstdint>

namespace quillora {

constexpr std::int16_t CompanyNameItem = 101;  // the company name above the listings
constexpr std::int16_t CallerNameItem = 102;
constexpr std::int16_t Address1Item = 103;
constexpr std::int16_t Address2Item = 104;
constexpr std::int16_t CityItem = 105;
constexpr std::int16_t StateItem = 106;
constexpr std::int16_t PostalCodeItem = 107;
constexpr std::int16_t HomePhoneItem = 108;
constexpr std::int16_t WorkPhoneItem = 109;
constexpr std::int16_t ChequeNumberItem = 110;
constexpr std::int16_t CardNumberItem = 111;
constexpr std::int16_t CardHolderItem = 112;
constexpr std::int16_t CardExpiryItem = 113;
constexpr std::int16_t CardIssueItem = 114;
constexpr std::int16_t ChequeRadio = 115;
constexpr std::int16_t CardRadio = 116;
constexpr std::int16_t ListingsList = 118;  // list 118: one line per listing
constexpr std::int16_t CardTypeItem = 119;

}  // namespace quillora
