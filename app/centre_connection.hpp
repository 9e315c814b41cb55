// The native program's centre while it runs: the link this device joined,
// the sender that goes with it, and joining and leaving from the management
// screen. Joining waits on the network, so it runs on a worker thread of its
// own that touches no game state: it works on copies and hands back one outcome.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "centre_membership.hpp"
#include "hub_sender.hpp"
#include "hub_sync.hpp"
#include "language.hpp"

namespace tellavo {

class CentreConnection final : public CentreMembership {
 public:
  // Starts sending at once when this device joined a centre before.
  CentreConnection(std::string log_dir, std::string game_key);
  // Stops as stop() does.
  ~CentreConnection() override;
  CentreConnection(const CentreConnection&) = delete;
  CentreConnection& operator=(const CentreConnection&) = delete;

  // At the program's end: stops the sending and a join still running, each
  // given a moment. False when one of them is still in a network call by
  // then; it owns all it uses, and the caller ends the process without the
  // libraries' clean-up at exit.
  bool stop();

  std::optional<std::string> joined_centre_name() const override;
  bool begin_join(const std::string& link_text) override;
  std::optional<JoinOutcome> take_join_outcome() override;
  JoinOutcome leave() override;
  void rows_written() override;
  std::optional<SendingState> sending_state() const override;
  void ask_centre_record(const std::string& player_id) override;
  std::optional<CentreRecord> take_centre_record() override;

 private:
  struct Join;

  // The one place a joined centre turns into sending, at start and after a join.
  void _connect(const shared::HubLink& link);
  void _disconnect();

  const std::string _log_dir;
  const std::string _game_key;
  const LanguageManager _texts;
  std::optional<shared::HubLink> _link;
  std::shared_ptr<HubSender> _sender;
  // The senders of centres left: asked to stop, perhaps still in a network call.
  std::vector<std::shared_ptr<HubSender>> _stopping;
  std::shared_ptr<Join> _join;  // while a join runs, until its outcome is taken
  std::thread _join_thread;
};

}  // namespace tellavo
