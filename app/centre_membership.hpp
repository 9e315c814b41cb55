// The engine's one door to the centre this program may join: whether it has
// joined one, joining and leaving from the management screen, and the
// sending thread's mailbox while joined. Plain C++: the native program
// implements it over the hub client (CentreConnection); a build that can't
// join a centre has none.
#pragma once

#include <optional>
#include <string>

#include "centre_status.hpp"

namespace tellavo {

struct JoinOutcome {
  bool ok = false;   // joined, or left
  std::string told;  // what to tell, in the contract's words
};

class CentreMembership {
 public:
  virtual ~CentreMembership() = default;

  // The centre this device joined, by its name; nullopt for none.
  virtual std::optional<std::string> joined_centre_name() const = 0;

  // Joining waits on the network, so it runs off the frame: begin_join
  // returns at once, and the frame looks for the outcome with
  // take_join_outcome, which hands it out once. False, starting nothing,
  // while a join already runs.
  virtual bool begin_join(const std::string& link_text) = 0;
  virtual std::optional<JoinOutcome> take_join_outcome() = 0;
  // Forgets the centre and stops sending, without waiting on the network.
  virtual JoinOutcome leave() = 0;

  // While joined; without a centre they do nothing, or say nothing.
  virtual void rows_written() = 0;
  virtual std::optional<SendingState> sending_state() const = 0;
  virtual void ask_centre_record(const std::string& player_id) = 0;
  virtual std::optional<CentreRecord> take_centre_record() = 0;
};

}  // namespace tellavo
