// Every secret the hub makes comes from libsodium's generator; tokens and join
// codes are kept as SHA-256 hashes, passwords as argon2id hashes.
#include "secrets.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace tellavo::hub {
namespace {

// sodium_bin2hex also writes a closing zero byte: 16 bytes need a buffer of 33, and 32 characters
// are left once the zero is dropped.
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// Drawn without bias from an alphabet of this size.
char pick(std::string_view alphabet) {
  return alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
}

// No I, O or Q, and no 0 or 1: a code read off a screen and typed on a tablet.
constexpr std::string_view CODE_LETTERS = "ABCDEFGHJKLMNPRSTUVWXYZ";
constexpr std::string_view CODE_DIGITS = "23456789";

}  // namespace

// sodium_init returns 1 when it has already run, so a second call does no harm; only a negative
// value is a failure.
void start_secrets() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::string random_id() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

std::string new_device_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // The length macro counts the closing zero: 32 bytes take 44 places, and the text is cut to 43
  // characters below.
  std::string out(sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  // Wipes the raw bytes from the stack in a way the compiler may not leave out; the returned text
  // still holds the token.
  sodium_memzero(bytes, sizeof bytes);
  return out;
}

// With 23 letters and 8 digits to pick from, there are about 1.1 billion codes.
std::string new_join_code() {
  std::string code;
  for (int i = 0; i < 4; ++i) code += pick(CODE_LETTERS);
  code += '-';
  for (int i = 0; i < 4; ++i) code += pick(CODE_DIGITS);
  return code;
}

// Letters and digits take turns, as in "A2B3-C4D5-E6F7-G8H9": 16 drawn characters, about 60 random
// bits.
std::string new_one_time_password() {
  std::string password;
  for (int group = 0; group < 4; ++group) {
    if (group) password += '-';
    for (int i = 0; i < 4; ++i) password += pick(i % 2 ? CODE_DIGITS : CODE_LETTERS);
  }
  return password;
}

// The same text always gives the same 64 hex characters, so a hash can be looked up directly,
// unlike that of hash_password.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

// A fresh random salt goes into each result along with the limits used, so hashing one password
// twice gives different texts; compare through password_matches.
std::string hash_password(std::string_view password) {
  char stored[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(stored, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  return stored;
}

// Salt and limits are read from the stored text, so older hashes still match if the limits above
// change. A malformed stored hash gives false.
bool password_matches(std::string_view password, const std::string& stored_hash) {
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

// Blanks go wherever they stand and the dash is kept, so " abcd-1234" becomes "ABCD-1234", the
// form new_join_code makes and thus the same hash.
std::string normalised_join_code(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == ' ') continue;
    code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return code;
}

}  // namespace tellavo::hub
