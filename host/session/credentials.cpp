#include "host/session/credentials.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace host {
namespace {

void initialiseSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init can only fail when the system has no source of
    // randomness; nothing here may go on without one.
    if (sodium_init() < 0) std::abort();
  });
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

}  // namespace

common::Status hashPassword(std::string_view password, std::string& hash) {
  initialiseSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return common::Status::failed("not enough memory to hash the password");
  hash = out;
  return common::Status::ok();
}

bool passwordMatches(std::string_view password, const std::string& hash) {
  initialiseSodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& decoyPasswordHash() {
  static const std::string decoy = [] {
    std::string h;
    (void)hashPassword(randomToken(32), h);
    return h;
  }();
  return decoy;
}

std::string randomPassword(std::size_t length) {
  initialiseSodium();
  static constexpr char Alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr std::uint32_t Size = sizeof Alphabet - 1;
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(Alphabet[randombytes_uniform(Size)]);
  return out;
}

std::string randomToken(std::size_t bytes) {
  initialiseSodium();
  std::vector<unsigned char> buffer(bytes);
  randombytes_buf(buffer.data(), buffer.size());
  std::string out = hex(buffer.data(), buffer.size());
  sodium_memzero(buffer.data(), buffer.size());
  return out;
}

std::uint32_t randomNonZero32() {
  initialiseSodium();
  std::uint32_t v = 0;
  while (v == 0) v = randombytes_random();
  return v;
}

std::string sha256Hex(std::string_view text) {
  initialiseSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

}  // namespace host
