// Joining on a worker thread, and the sender switched with the link.
#include "centre_connection.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "centre_link.hpp"

namespace tellavo {

namespace {

// As long as a sender is given to stop at the end: a quit never hangs on the network.
constexpr auto STOP_GRACE = std::chrono::milliseconds(800);

}  // namespace

struct CentreConnection::Join {
  std::mutex lock;
  std::condition_variable finished;
  std::optional<JoinOutcome> outcome;
};

CentreConnection::CentreConnection(std::string log_dir, std::string game_key)
    : _log_dir(std::move(log_dir)), _game_key(std::move(game_key)) {
  if (const std::optional<shared::HubLink> link = joined_centre(_log_dir)) _connect(*link);
}

CentreConnection::~CentreConnection() { stop(); }

void CentreConnection::_connect(const shared::HubLink& link) {
  _disconnect();
  _link = link;
  _sender = start_sender(link, _log_dir, _game_key);
}

void CentreConnection::_disconnect() {
  _link.reset();
  if (!_sender) return;
  _sender->ask_to_stop();
  _stopping.push_back(std::move(_sender));
}

bool CentreConnection::stop() {
  _disconnect();
  bool ended = true;
  for (const auto& sender : _stopping) ended = sender->stop() && ended;
  if (_join_thread.joinable()) {
    std::unique_lock held(_join->lock);
    const bool done = _join->finished.wait_for(held, STOP_GRACE, [this] { return _join->outcome.has_value(); });
    held.unlock();
    if (done) {
      _join_thread.join();
    } else {
      _join_thread.detach();
      ended = false;
    }
  }
  return ended;
}

std::optional<std::string> CentreConnection::joined_centre_name() const {
  if (!_link) return std::nullopt;
  return _link->centre_name;
}

bool CentreConnection::begin_join(const std::string& link_text) {
  if (_join) return false;
  _join = std::make_shared<Join>();
  _join_thread = std::thread([join = _join, link_text, log_dir = _log_dir, game_key = _game_key, texts = _texts,
                              left = _stopping] {
    // A sender of a centre just left may still be marking what its hub took:
    // joining that centre again carries those marks over, so they must be whole.
    for (const auto& sender : left) {
      while (!sender->stop()) {
      }
    }
    JoinOutcome outcome = join_centre(link_text, log_dir, game_key, texts);
    std::lock_guard held(join->lock);
    join->outcome = std::move(outcome);
    join->finished.notify_all();
  });
  return true;
}

std::optional<JoinOutcome> CentreConnection::take_join_outcome() {
  if (!_join) return std::nullopt;
  std::optional<JoinOutcome> outcome;
  {
    std::lock_guard held(_join->lock);
    outcome = std::exchange(_join->outcome, std::nullopt);
  }
  if (!outcome) return std::nullopt;
  _join_thread.join();  // it has handed its outcome over and only returns
  _join.reset();
  if (outcome->ok) {
    if (const std::optional<shared::HubLink> link = joined_centre(_log_dir)) _connect(*link);
  }
  return outcome;
}

JoinOutcome CentreConnection::leave() {
  JoinOutcome outcome = leave_centre(_log_dir, _texts);
  if (outcome.ok) _disconnect();
  return outcome;
}

void CentreConnection::rows_written() {
  if (_sender) _sender->wake();
}

std::optional<SendingState> CentreConnection::sending_state() const {
  if (!_sender) return std::nullopt;
  return _sender->state();
}

void CentreConnection::ask_centre_record(const std::string& player_id) {
  if (_sender) _sender->ask_centre_record(player_id);
}

std::optional<CentreRecord> CentreConnection::take_centre_record() {
  if (!_sender) return std::nullopt;
  return _sender->take_centre_record();
}

}  // namespace tellavo
