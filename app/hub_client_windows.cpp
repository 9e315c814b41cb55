// The hub's HTTP on Windows: WinHTTP, the system's own client. WinHTTP
// can't run a check of ours inside its handshake, so with a pin each request
// goes after a probe without the token on the same session, and the
// certificate of both is compared with the pin: a mismatch sends nothing
// more and discards the answer.
#include "hub_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <string_view>

#include "sha256.hpp"

namespace tellavo {
namespace {

using shared::HubResponse;

constexpr int CONNECT_TIMEOUT_MS = 5000;
constexpr int READ_TIMEOUT_MS = 20000;

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

struct Handle {
  HINTERNET value = nullptr;
  explicit Handle(HINTERNET h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value != nullptr) ::WinHttpCloseHandle(value);
  }
};

class WinHttpHub final : public shared::HubTransport {
 public:
  WinHttpHub(const std::string& base, std::string pin) : _pin(std::move(pin)) {
    _tls = base.rfind("https://", 0) == 0;
    std::string host = base.substr(base.find("://") + 3);
    INTERNET_PORT port = _tls ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (const std::size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos) {
      port = static_cast<INTERNET_PORT>(std::stoi(host.substr(colon + 1)));
      host = host.substr(0, colon);
    }
    _session = ::WinHttpOpen(L"Tellavo", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (_session != nullptr) {
      ::WinHttpSetTimeouts(_session, CONNECT_TIMEOUT_MS, CONNECT_TIMEOUT_MS, READ_TIMEOUT_MS, READ_TIMEOUT_MS);
      _connection = ::WinHttpConnect(_session, wide(host).c_str(), port, 0);
    }
  }

  ~WinHttpHub() override {
    if (_connection != nullptr) ::WinHttpCloseHandle(_connection);
    if (_session != nullptr) ::WinHttpCloseHandle(_session);
  }

  HubResponse get(const std::string& path, const std::string& token) override { return pinned("GET", path, token, ""); }

  HubResponse post(const std::string& path, const std::string& token, const std::string& json_body) override {
    return pinned("POST", path, token, json_body);
  }

 private:
  HubResponse pinned(const char* method, const std::string& path, const std::string& token, const std::string& body) {
    if (_tls && !_pin.empty()) {
      // The probe carries no token and no record.
      const HubResponse probe = request("GET", "/api/v1/players", "", "");
      if (probe.failure != HubResponse::Failure::None) return probe;
    }
    return request(method, path, token, body);
  }

  bool certificate_matches(HINTERNET request) const {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || certificate == nullptr) {
      return false;
    }
    const std::string_view der(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
    const bool same = shared::hex_of(shared::sha256(der)) == _pin;
    ::CertFreeCertificateContext(certificate);
    return same;
  }

  HubResponse request(const char* method, const std::string& path, const std::string& token, const std::string& body) {
    const HubResponse unreachable{HubResponse::Failure::Unreachable, 0, {}};
    const HubResponse refused{HubResponse::Failure::Certificate, 0, {}};
    if (_connection == nullptr) return unreachable;
    Handle request(::WinHttpOpenRequest(_connection, wide(method).c_str(), wide(path).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        _tls ? WINHTTP_FLAG_SECURE : 0));
    if (request.value == nullptr) return unreachable;
    const bool pinned = _tls && !_pin.empty();
    if (pinned) {
      // The pin replaces the CA check: its own comparison follows below.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      ::WinHttpSetOption(request.value, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    std::wstring headers = L"Content-Type: application/json\r\n";
    if (!token.empty()) headers += L"Authorization: Bearer " + wide(token) + L"\r\n";
    if (!::WinHttpSendRequest(request.value, headers.c_str(), static_cast<DWORD>(-1L),
                              body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                              static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_WINHTTP_SECURE_FAILURE ? refused : unreachable;
    }
    if (!::WinHttpReceiveResponse(request.value, nullptr)) {
      return ::GetLastError() == ERROR_WINHTTP_SECURE_FAILURE ? refused : unreachable;
    }
    if (pinned && !certificate_matches(request.value)) return refused;
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX);
    HubResponse response{HubResponse::Failure::None, static_cast<int>(status), {}};
    for (;;) {
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(request.value, &available)) return unreachable;
      if (available == 0) break;
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!::WinHttpReadData(request.value, chunk.data(), available, &read)) return unreachable;
      response.body.append(chunk, 0, read);
    }
    return response;
  }

  std::string _pin;
  bool _tls = false;
  HINTERNET _session = nullptr;
  HINTERNET _connection = nullptr;
};

}  // namespace

std::unique_ptr<shared::HubTransport> hub_client(const std::string& base, const std::string& pin) {
  return std::make_unique<WinHttpHub>(base, pin);
}

}  // namespace tellavo
