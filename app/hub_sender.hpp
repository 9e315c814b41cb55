// The thread that sends a joined device's records to its centre's hub. It
// touches no game state: it reads the record files the game has written and
// its own files, and the game talks to it only through a small locked
// mailbox, so no frame ever waits on the network.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "centre_status.hpp"
#include "hub_sync.hpp"

namespace tellavo {

class HubSender {
 public:
  using TransportMaker = std::function<std::unique_ptr<shared::HubTransport>(const shared::HubLink&)>;

  // Starts the thread at once.
  HubSender(shared::HubLink link, std::string log_dir, std::string game_key, TransportMaker make_transport);
  // Asks the thread to stop and waits a moment for it; false when it is
  // still in a network call by then, left to end on its own, owning all it uses.
  bool stop();
  // The same without the wait, for a frame: the thread ends after its network call.
  void ask_to_stop();
  ~HubSender();

  // New rows were written: send soon (not more than once a second).
  void wake();
  SendingState state() const;

  // The progress view opened for `player_id`: the thread asks the hub for
  // their record between rounds. An answer not yet taken is dropped.
  void ask_centre_record(std::string player_id);
  // The answer, once it is there; nullopt while the thread is still asking.
  std::optional<CentreRecord> take_centre_record();

 private:
  struct Mailbox;
  std::shared_ptr<Mailbox> _mailbox;
};

// The time stamp of the hub's last taking, kept beside the centre list.
std::string last_taken_path(const std::string& log_dir);

}  // namespace tellavo
