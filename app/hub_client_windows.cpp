// The hub's HTTP on Windows: WinHTTP, the system's own client. With a pin,
// each request's certificate is compared in WinHTTP's "sending request"
// callback, after the handshake and before the request goes; a mismatch
// closes the request there, which ends it unsent, and its body is never written.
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

  HubResponse get(const std::string& path, const std::string& token) override {
    return request("GET", path, token, "");
  }

  HubResponse post(const std::string& path, const std::string& token, const std::string& json_body) override {
    return request("POST", path, token, json_body);
  }

 private:
  // What the callback of one pinned request found; it lives on the requesting thread's stack.
  struct PinCheck {
    const std::string* pin = nullptr;
    Handle* request = nullptr;
    bool checked = false;
    bool matched = false;
  };

  static bool certificate_matches(HINTERNET request, const std::string& pin) {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || certificate == nullptr) {
      return false;
    }
    const std::string_view der(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
    const bool same = shared::hex_of(shared::sha256(der)) == pin;
    ::CertFreeCertificateContext(certificate);
    return same;
  }

  // Runs on the sending thread, between the handshake and the request's first byte.
  static void CALLBACK on_sending(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    auto* check = reinterpret_cast<PinCheck*>(context);
    if (check == nullptr || status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) return;
    check->checked = true;
    check->matched = certificate_matches(handle, *check->pin);
    if (!check->matched) {
      // On Windows closing the request ends it before its headers go; Wine's
      // sends them on (see request()).
      ::WinHttpCloseHandle(handle);
      check->request->value = nullptr;
    }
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
    PinCheck check{.pin = &_pin, .request = &request};
    if (pinned) {
      // The pin replaces the CA check, in on_sending.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      if (!::WinHttpSetOption(request.value, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) ||
          ::WinHttpSetStatusCallback(request.value, on_sending, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
              WINHTTP_INVALID_STATUS_CALLBACK) {
        return refused;
      }
    }
    std::wstring headers = L"Content-Type: application/json\r\n";
    if (!token.empty()) headers += L"Authorization: Bearer " + wide(token) + L"\r\n";
    // The body follows separately, once the certificate has matched: a WinHTTP
    // that sends on after the callback closed the request (Wine's sends the
    // request line and headers) still never carries a record or a join code.
    const bool sent = ::WinHttpSendRequest(request.value, headers.c_str(), static_cast<DWORD>(-1L),
                                           WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(body.size()),
                                           reinterpret_cast<DWORD_PTR>(pinned ? &check : nullptr));
    const DWORD error = sent ? ERROR_SUCCESS : ::GetLastError();
    if (pinned && !check.matched) {
      return check.checked || error == ERROR_SUCCESS || error == ERROR_WINHTTP_SECURE_FAILURE ? refused : unreachable;
    }
    if (!sent) return error == ERROR_WINHTTP_SECURE_FAILURE ? refused : unreachable;
    if (!write_body(request.value, body)) return unreachable;
    const bool received = ::WinHttpReceiveResponse(request.value, nullptr);
    // A redirect is sent again, and checked again, in there.
    if (pinned && !check.matched) return refused;
    if (!received) return ::GetLastError() == ERROR_WINHTTP_SECURE_FAILURE ? refused : unreachable;
    return read_answer(request.value);
  }

  static HubResponse read_answer(HINTERNET request) {
    const HubResponse unreachable{HubResponse::Failure::Unreachable, 0, {}};
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX);
    HubResponse response{HubResponse::Failure::None, static_cast<int>(status), {}};
    for (;;) {
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(request, &available)) return unreachable;
      if (available == 0) break;
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!::WinHttpReadData(request, chunk.data(), available, &read)) return unreachable;
      response.body.append(chunk, 0, read);
    }
    return response;
  }

  static bool write_body(HINTERNET request, const std::string& body) {
    std::size_t done = 0;
    while (done < body.size()) {
      DWORD written = 0;
      if (!::WinHttpWriteData(request, body.data() + done, static_cast<DWORD>(body.size() - done), &written) ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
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
