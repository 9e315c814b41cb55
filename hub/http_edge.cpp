// Routes, bounds and headers. Nothing here decides anything about records.
#include "http_edge.hpp"

#include <arpa/inet.h>
#include <httplib.h>

#include <cstdio>
#include <stdexcept>

#include "batch.hpp"
#include "certificate.hpp"
#include "game_page.hpp"
#include "staff_edge.hpp"

namespace tellavo::hub {
namespace {

using nlohmann::json;

// Connects HTTP to the hub: each route passes a body or header to a Hub method and sends the Reply
// back as JSON. The constructor refuses unsuitable options, makes a plain or TLS server, sets its
// bounds and registers the routes, whose order matters because the first match answers. Failures
// and unanswered statuses go through error_for_status, so they take the same JSON form. Afterwards
// bind() must come before serve() and base_url().
void send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(reply.body.dump(), "application/json; charset=utf-8");
}

// Said for a status that no handler answered: a route that doesn't exist, a body too large.
ApiError error_for_status(int status) {
  switch (status) {
    case 404: return {404, "not_found", "There is nothing at this address."};
    case 405: return {405, "method_not_allowed", "This address doesn't take that method."};
    // The size named here is MAX_BODY_BYTES, 1024 * 1024, in words; the two must change together.
    case 413: return {413, "too_large", "A request may be at most 1 MiB; send it in smaller batches."};
    case 503: return {503, "unavailable", "The hub can't reach its database just now; try again later."};
    default:
      // Other server errors are reported as a plain 500, while another client error keeps its
      // number: 414 stays 414 with the code "bad_request".
      if (status >= 500) return {500, "internal", "The hub could not answer; try again later."};
      return {status, "bad_request", "The hub could not read this request."};
  }
}

}  // namespace

// Names other than "localhost" are not looked up, so one that would resolve to this machine still
// counts as beyond it.
bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::optional<std::string> listen_refusal(const ListenOptions& options) {
  const bool has_certificate = !options.certificate_path.empty();
  // True when exactly one of the two paths is given.
  if (has_certificate != !options.key_path.empty()) return "--cert and --key go together";
  if (!has_certificate && !is_loopback(options.host)) {
    return "the hub listens beyond this machine (" + options.host +
           ") only over TLS: give --cert FILE --key FILE (tellavo-hub cert makes a pair)";
  }
  return std::nullopt;
}

HttpEdge::HttpEdge(Hub& hub, const ListenOptions& options) : _hub(hub), _options(options) {
  if (auto refusal = listen_refusal(options)) throw std::runtime_error(*refusal);
  if (options.certificate_path.empty()) {
    _server = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(options.certificate_path.c_str(), options.key_path.c_str());
    if (!tls->is_valid()) {
      throw std::runtime_error("can't use the certificate " + options.certificate_path + " with the key " +
                               options.key_path);
    }
    _server = std::move(tls);
  }
  const int threads = options.threads;
  // The server takes ownership of the pool this returns. The count is captured by value because
  // the function is called later, when listening starts.
  _server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  _server->set_payload_max_length(MAX_BODY_BYTES);
  // Ten seconds for reading and for writing, so a stalled client doesn't hold one of the pool's
  // threads for long.
  _server->set_read_timeout(10, 0);
  _server->set_write_timeout(10, 0);
  route();
}

// Defined here, where httplib.h is included, so that the server's type is complete when it is
// destroyed.
HttpEdge::~HttpEdge() = default;

void HttpEdge::route() {
  auto authorization = [](const httplib::Request& request) { return request.get_header_value("Authorization"); };
  // The callable is copied into the handler, since these locals are gone by the time a request
  // arrives.
  auto post = [this](const char* path, auto call) {
    _server->Post(path, [call](const httplib::Request& request, httplib::Response& response) {
      send(response, call(request));
    });
  };
  post("/api/v1/enrol", [this](const httplib::Request& request) { return _hub.enrol(request.body); });
  post("/api/v1/batch", [this, authorization](const httplib::Request& request) {
    // The header goes on as it came, or as an empty string when there is none; judging it is left
    // to the hub.
    return _hub.batch(authorization(request), request.body);
  });
  post("/api/v1/staff/sign-in", [this](const httplib::Request& request) { return _hub.sign_in(request.body); });
  post("/api/v1/staff/password", [this](const httplib::Request& request) { return _hub.change_password(request.body); });
  post("/api/v1/staff/unlock", [this](const httplib::Request& request) { return _hub.unlock(request.body); });
  // The pattern admits ids of exactly 32 lower-case hex digits; the group in brackets is what
  // matches[1] holds.
  _server->Get(R"(/api/v1/players/([0-9a-f]{32})/sessions)", [this, authorization](const httplib::Request& request,
                                                                                    httplib::Response& response) {
    send(response, _hub.player_sessions(authorization(request), request.matches[1].str()));
  });
  _server->Get("/api/v1/players", [this, authorization](const httplib::Request& request, httplib::Response& response) {
    send(response, _hub.players(authorization(request)));
  });

  // The pin is worked out once, here, so a certificate replaced on disk doesn't change it until
  // the hub starts again. An unreadable file throws and ends the construction.
  mount_staff_pages(*_server, _hub, !_options.certificate_path.empty(), join_pin(_options.certificate_path));
  // Last: the page answers only what no route above takes.
  if (!_options.web_folder.empty()) mount_game_page(*_server, _options.web_folder);

  _server->set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr failure) {
    int status = 500;
    try {
      // Thrown again to sort it by type. DatabaseError has to be caught first, as it is itself a
      // std::exception; it becomes 503, the rest 500. The details go to stderr and the client gets
      // the fixed text.
      std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
      std::fprintf(stderr, "tellavo-hub: %s %s: %s\n", request.method.c_str(), request.path.c_str(), error.what());
      status = 503;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tellavo-hub: %s %s: %s\n", request.method.c_str(), request.path.c_str(), error.what());
    } catch (...) {
      std::fprintf(stderr, "tellavo-hub: %s %s: an unknown failure\n", request.method.c_str(), request.path.c_str());
    }
    send(response, refusal_reply(error_for_status(status)));
  });
  _server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // A refusal already written by a handler has a body and is kept; a bare status gets one here.
    if (response.body.empty()) send(response, refusal_reply(error_for_status(response.status)));
  });
}

// Port 0 lets the system choose a free port, and the number it chose is kept for base_url().
// Binding apart from serving lets a caller learn the port, or the failure, before serve() takes
// over the thread.
int HttpEdge::bind() {
  if (_options.port == 0) {
    _port = _server->bind_to_any_port(_options.host);
  } else {
    _port = _server->bind_to_port(_options.host, _options.port) ? _options.port : -1;
  }
  if (_port <= 0) {
    throw std::runtime_error("can't listen on " + _options.host + ":" + std::to_string(_options.port));
  }
  return _port;
}

// Blocks until stop() is called, which therefore has to come from elsewhere than this thread's own
// flow.
void HttpEdge::serve() { _server->listen_after_bind(); }

void HttpEdge::stop() { _server->stop(); }

std::string HttpEdge::base_url() const {
  const bool tls = !_options.certificate_path.empty();
  // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with port 8765
  // becomes "[::1]:8765".
  const std::string host = _options.host.find(':') != std::string::npos ? "[" + _options.host + "]" : _options.host;
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(_port);
}

}  // namespace tellavo::hub
