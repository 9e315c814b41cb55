// cpp-httplib's client with the pin checked in OpenSSL's own verify step,
// so that no byte of a request leaves before the certificate has matched.
#include "hub_client.hpp"

#include <chrono>
#include <cstring>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "sha256.hpp"

namespace tellavo {
namespace {

using shared::HubResponse;

// Short enough that a game closing never waits long on a hub far away.
constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(5);
constexpr auto READ_TIMEOUT = std::chrono::seconds(20);

// Accepts the chain whatever its issuer, and the leaf only by its digest,
// which the context carries as its app data.
int verify_pinned(int /*preverified*/, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) > 0) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* pin = static_cast<const std::string*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  X509* leaf = X509_STORE_CTX_get_current_cert(store);
  if (pin == nullptr || leaf == nullptr) return 0;
  unsigned char* der = nullptr;
  const int size = i2d_X509(leaf, &der);
  if (size <= 0) return 0;
  const shared::Sha256Digest digest = shared::sha256(std::string_view(reinterpret_cast<const char*>(der), size));
  OPENSSL_free(der);
  return shared::hex_of(digest) == *pin ? 1 : 0;
}

class HttplibHub final : public shared::HubTransport {
 public:
  HttplibHub(const std::string& base, std::string pin) : _pin(std::move(pin)), _client(base) {
    _client.set_connection_timeout(CONNECT_TIMEOUT);
    _client.set_read_timeout(READ_TIMEOUT);
    _client.set_write_timeout(READ_TIMEOUT);
    _tls = base.rfind("https://", 0) == 0;
    if (_tls && !_pin.empty()) {
      _client.enable_server_certificate_verification(false);
      SSL_CTX* context = _client.ssl_context();
      SSL_CTX_set_app_data(context, &_pin);
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_pinned);
    }
  }

  HubResponse get(const std::string& path, const std::string& token) override {
    return answer(_client.Get(path, headers(token)));
  }

  HubResponse post(const std::string& path, const std::string& token, const std::string& json_body) override {
    return answer(_client.Post(path, headers(token), json_body, "application/json"));
  }

 private:
  static httplib::Headers headers(const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return headers;
  }

  static HubResponse answer(const httplib::Result& result) {
    if (!result) {
      const httplib::Error error = result.error();
      const bool certificate = error == httplib::Error::SSLServerVerification || error == httplib::Error::SSLConnection;
      return {certificate ? HubResponse::Failure::Certificate : HubResponse::Failure::Unreachable, 0, {}};
    }
    return {HubResponse::Failure::None, result->status, result->body};
  }

  std::string _pin;  // before the client, whose context points at it
  httplib::Client _client;
  bool _tls = false;
};

}  // namespace

std::unique_ptr<shared::HubTransport> hub_client(const std::string& base, const std::string& pin) {
  return std::make_unique<HttplibHub>(base, pin);
}

}  // namespace tellavo
