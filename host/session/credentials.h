// Passwords, tokens and their hashes, with libsodium.
//
// Passwords are kept as Argon2id hashes (crypto_pwhash_str, with the
// interactive limits); session tokens are random and only their SHA-256 is
// stored. Nothing here logs or keeps a password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace host {

// The Argon2id hash text of `password`. Failed when the library cannot
// (out of memory).
common::Status hashPassword(std::string_view password, std::string& hash);
// The password matches the stored hash (in time that does not depend on
// where they differ).
bool passwordMatches(std::string_view password, const std::string& hash);
// A hash that matches no password, checked when a login does not exist so
// that a wrong login takes as long as a wrong password.
const std::string& decoyPasswordHash();

// A new password of `length` letters and digits (no look-alikes such as
// l, 1, O and 0), for a new account.
std::string randomPassword(std::size_t length = 16);
// `bytes` random bytes as lower-case hex (a session token, a CSRF token).
std::string randomToken(std::size_t bytes = 32);
// A random 32-bit number that is not 0.
std::uint32_t randomNonZero32();
// The lower-case hex SHA-256 of `text`.
std::string sha256Hex(std::string_view text);

}  // namespace host
