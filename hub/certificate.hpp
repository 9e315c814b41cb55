// A self-signed certificate and key for a centre's own network, and the
// fingerprint a device pins it by.
#pragma once

#include <string>
#include <vector>

namespace tellavo::hub {

struct CertificateFiles {
  std::string certificate_path;
  std::string key_path;
  std::string fingerprint;  // SHA-256 of the certificate, as AB:CD:...
};

// Writes hub.crt and hub.key (the key readable by its owner alone) into
// `folder`, valid for `names` (host names or IP addresses). Refuses to
// overwrite an existing pair.
CertificateFiles make_self_signed(const std::string& folder, const std::vector<std::string>& names);

// The SHA-256 fingerprint of a PEM certificate file.
std::string certificate_fingerprint(const std::string& certificate_path);

}  // namespace tellavo::hub
