// The hub's HTTP for the native game: cpp-httplib over OpenSSL on Linux,
// WinHTTP on Windows.
// A pinned certificate replaces the CA check for the hub's host and must
// match byte for byte; without a pin the usual CA check holds.
#pragma once

#include <memory>
#include <string>

#include "hub_sync.hpp"

namespace tellavo {

// `base` is "scheme://host:port"; `pin` the certificate's SHA-256 in hex, or empty.
std::unique_ptr<shared::HubTransport> hub_client(const std::string& base, const std::string& pin);

}  // namespace tellavo
