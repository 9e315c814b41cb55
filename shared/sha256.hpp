// SHA-256, written out here so that every build (Linux, Windows, the browser)
// names a record row and checks a pinned certificate by the same few lines.
// Plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shared {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// Lower-case hex of the first `bytes` bytes of `digest`.
std::string hex_of(const Sha256Digest& digest, std::size_t bytes = 32);

}  // namespace shared
