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

// What a join link carries to pin the hub's certificate: its SHA-256 in
// lower-case hex without colons when it signs itself, "" for one an authority
// issued (checked as usual) and for none.
std::string join_pin(const std::string& certificate_path);

// `base` + "/join/" + `code`, with "#sha256=<pin>" when there is a pin; a
// fragment never reaches a server or its log.
std::string join_link(std::string base, const std::string& code, const std::string& pin);

}  // namespace tellavo::hub
