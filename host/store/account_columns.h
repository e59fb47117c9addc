// The accounts table's columns as both stores read them, and the fields of
// the user record they hold.
#pragma once

#include <string>

#include "host/services/host_application.h"

namespace host {

inline constexpr const char* AccountColumns =
    "id, login, user_number, first_name, middle_name, last_name, address1, address2, city, state, country, "
    "postal_code, home_phone, work_phone, is_operator";

// The user-record fields in the order of AccountColumns after user_number.
inline std::string alchemw::UserRecord::* const UserFields[] = {
    &alchemw::UserRecord::firstName,  &alchemw::UserRecord::middleName, &alchemw::UserRecord::lastName,
    &alchemw::UserRecord::address1,   &alchemw::UserRecord::address2,   &alchemw::UserRecord::city,
    &alchemw::UserRecord::state,      &alchemw::UserRecord::country,    &alchemw::UserRecord::postalCode,
    &alchemw::UserRecord::homePhone,  &alchemw::UserRecord::workPhone,
};

}  // namespace host
