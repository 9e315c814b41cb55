// The hub's edge to HTTP: cpp-httplib turns each request into one call on
// Hub and its Reply back into JSON. TLS wherever it listens beyond loopback.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hub.hpp"

namespace httplib {
class Server;
}

namespace tellavo::hub {

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 8765;  // 0: any free port
  std::string certificate_path;
  std::string key_path;
  int threads = 16;
  std::string web_folder;  // the game's page, served at /; "" serves none
};

bool is_loopback(const std::string& host);

// Why the hub must not listen so, or nothing when it may.
std::optional<std::string> listen_refusal(const ListenOptions& options);

class HttpEdge {
 public:
  HttpEdge(Hub& hub, const ListenOptions& options);
  ~HttpEdge();
  // Binds the socket and returns the port taken; throws when it can't.
  int bind();
  // Serves until stop() is called from another thread or a signal handler's helper.
  void serve();
  void stop();
  std::string base_url() const;

 private:
  void route();

  Hub& _hub;
  ListenOptions _options;
  std::unique_ptr<httplib::Server> _server;
  int _port = 0;
};

}  // namespace tellavo::hub
