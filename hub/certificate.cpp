// Certificates through OpenSSL: an EC P-256 key, a self-signed X.509
// certificate with the hub's names, and its SHA-256 fingerprint.
#include "certificate.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

#include "hub.hpp"

namespace tellavo::hub {
namespace {

// Makes a self-signed certificate with its key on disk, and reads certificates back to give the
// hash a device pins. The key, the certificate and the open files are held by unique_ptr, so a
// throw on the way releases them. make_self_signed builds and signs in memory first and touches
// the folder last; certificate_fingerprint and join_pin start from a PEM file instead. The three
// share fingerprint_of, and join_link puts the pin into a link.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool is_ip_address(const std::string& name) {
  return name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
}

// O_EXCL: an existing key is never replaced, since devices pin the certificate made with it.
File create_file(const std::string& path, mode_t mode) {
  // The mode is applied as the file is created, so the private key is at no moment on disk with
  // wider permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw CommandError("can't create " + path + ": " + std::strerror(errno));
  return File(::fdopen(fd, "w"));
}

std::string fingerprint_of(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  X509_digest(certificate, EVP_sha256(), digest, &size);
  std::string text;
  // Room for a colon, two hex digits and the closing zero. The first byte goes without a colon, so
  // 32 bytes give 64 digits and 31 colons, 95 characters.
  char byte[4];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, i ? ":%02X" : "%02X", digest[i]);
    text += byte;
  }
  return text;
}

}  // namespace

CertificateFiles make_self_signed(const std::string& folder, const std::vector<std::string>& names) {
  if (names.empty()) throw CommandError("a certificate needs at least one name");
  Key key(EVP_EC_gen("P-256"));
  Certificate certificate(X509_new());
  if (!key || !certificate) throw CommandError("OpenSSL could not make a key");
  // X.509 counts versions from zero: 2 means version 3, which extensions need.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[16];
  randombytes_buf(serial, sizeof serial);
  serial[0] &= 0x7f;  // a positive serial
  BIGNUM* serial_number = BN_bin2bn(serial, sizeof serial, nullptr);
  // Copies into the certificate's own integer, so the BIGNUM is still ours to free.
  BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(certificate.get()));
  BN_free(serial_number);
  // Starting an hour back lets a device whose clock runs slow accept a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(names[0].c_str()),
                             -1, -1, 0);
  // An issuer equal to the subject is what join_pin later recognises as self-signed.
  X509_set_issuer_name(certificate.get(), subject);
  std::string alt_names;
  for (const std::string& name : names) {
    alt_names += (alt_names.empty() ? "" : ",") + std::string(is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alt_names.c_str());
  if (!extension) throw CommandError("a certificate name is not a host name or an IP address");
  X509_add_ext(certificate.get(), extension, -1);
  X509_EXTENSION_free(extension);
  // Signing comes after the last change, since the signature covers names and dates; the
  // fingerprint comes later still, since it covers the signature.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) throw CommandError("OpenSSL could not sign");

  CertificateFiles files{folder + "/hub.crt", folder + "/hub.key", fingerprint_of(certificate.get())};
  {
    // The key goes first: when hub.key already exists, this throws before hub.crt is created. The
    // key is written without a passphrase, so the file's mode is what guards it.
    File key_file = create_file(files.key_path, 0600);
    if (!PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
      throw CommandError("can't write " + files.key_path);
    }
  }
  File certificate_file = create_file(files.certificate_path, 0644);
  if (!PEM_write_X509(certificate_file.get(), certificate.get())) {
    throw CommandError("can't write " + files.certificate_path);
  }
  return files;
}

std::string certificate_fingerprint(const std::string& certificate_path) {
  File file(std::fopen(certificate_path.c_str(), "r"));
  if (!file) throw CommandError("can't read " + certificate_path + ": " + std::strerror(errno));
  Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  if (!certificate) throw CommandError(certificate_path + " is not a PEM certificate");
  return fingerprint_of(certificate.get());
}

std::string join_pin(const std::string& certificate_path) {
  if (certificate_path.empty()) return "";
  File file(std::fopen(certificate_path.c_str(), "r"));
  if (!file) throw CommandError("can't read " + certificate_path + ": " + std::strerror(errno));
  Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  if (!certificate) throw CommandError(certificate_path + " is not a PEM certificate");
  // A certificate some authority issued is checked as usual; only one that signs itself needs pinning.
  if (X509_check_issued(certificate.get(), certificate.get()) != X509_V_OK) return "";
  std::string pin;
  // "AB:CD:01" becomes "abcd01"; a whole SHA-256 gives 64 characters.
  for (char c : fingerprint_of(certificate.get())) {
    if (c != ':') pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return pin;
}

std::string join_link(std::string base, const std::string& code, const std::string& pin) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/join/" + code + (pin.empty() ? "" : "#sha256=" + pin);
}

}  // namespace tellavo::hub
