// A folder's session log with its recorder.
#include "session_records.hpp"

#include "trial_record.hpp"

namespace tellavo {

SessionRecords::SessionRecords(const std::string& game_key, const std::string& log_dir, const std::string& player_id,
                               shared::SessionRecorder::Report report, int count_limit)
    : logger(game_key, log_dir),
      recorder(logger, journal_store_for(log_dir, game_key, player_id), std::move(report), count_limit) {}

}  // namespace tellavo
