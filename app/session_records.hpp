// One folder's session log and the recorder that writes it: the guest's in
// the log folder, or one player's in theirs. The recorder holds the logger by
// reference, so the two live as one and are replaced together when the
// player changes.
#pragma once

#include <memory>
#include <string>

#include "session_recorder.hpp"
#include "shared_session_logger.hpp"

namespace tellavo {

struct SessionRecords {
  // `player_id` is empty for the guest; in the browser it keeps the player's
  // journals apart from the guest's.
  SessionRecords(const std::string& game_key, const std::string& log_dir, const std::string& player_id,
                 shared::SessionRecorder::Report report, int count_limit);
  SessionRecords(const SessionRecords&) = delete;
  SessionRecords& operator=(const SessionRecords&) = delete;

  shared::SessionLogger logger;
  shared::SessionRecorder recorder;  // declared after the logger it reads
};

}  // namespace tellavo
