// Random ids, tokens, codes and passwords, and their hashes, all from libsodium.
#pragma once

#include <string>
#include <string_view>

namespace tellavo::hub {

// Call once before any other function here; throws when libsodium can't start.
void start_secrets();

std::string random_id();           // 128 random bits, lower-case hex
std::string new_device_token();    // 32 random bytes, base64url without padding
std::string new_join_code();       // "ABCD-1234": letters and digits that can't be misread
std::string new_one_time_password();
std::string sha256_hex(std::string_view text);

// argon2id through crypto_pwhash_str, at libsodium's interactive limits.
std::string hash_password(std::string_view password);
bool password_matches(std::string_view password, const std::string& stored_hash);

// The join code as staff may type it: lower case and blanks forgiven.
std::string normalised_join_code(std::string_view typed);

}  // namespace tellavo::hub
