// The sending thread's loop: a round, then a wait for new rows or for the backoff.
#include "hub_sender.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <utility>

#include "file_text.hpp"
#include "local_time.hpp"
#include "utf8_path.hpp"

namespace tellavo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WAKE_SPACING = std::chrono::seconds(1);
// Rows written while nothing wakes the thread (a journal recovered at start) are still found.
constexpr auto IDLE_ROUND = std::chrono::minutes(5);
constexpr auto STOP_GRACE = std::chrono::milliseconds(800);

std::string read_last_taken(const std::string& log_dir) {
  std::string text;
  if (shared::read_whole_file(last_taken_path(log_dir), text)) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return shared::parse_timestamp(text) ? text : "";
}

}  // namespace

struct HubSender::Mailbox {
  shared::HubLink link;
  std::string log_dir;
  std::string game_key;
  TransportMaker make_transport;

  mutable std::mutex lock;
  std::condition_variable changed;
  bool woken = true;  // a first round at once
  bool stopping = false;
  bool finished = false;
  SendingState state;
  std::string record_asked;  // a player whose record the progress view waits for
  std::optional<CentreRecord> record_answer;

  void answer_record(std::string player_id, std::optional<std::string> session_log) {
    record_answer = CentreRecord{std::move(player_id), std::move(session_log)};
  }

  void run() {
    std::unique_ptr<shared::HubTransport> hub = make_transport(link);
    std::mt19937_64 random(std::random_device{}());
    int failures = 0;
    Clock::time_point last_round = Clock::now() - WAKE_SPACING;
    std::optional<Clock::time_point> until;  // of the wait after the last round
    for (;;) {
      std::string asked;
      {
        std::unique_lock held(lock);
        // One backoff a failure: a record asked for in between must not draw a new one.
        if (!until) {
          until = failures > 0 ? last_round + shared::backoff_delay(failures, std::uniform_real_distribution<>(0, 1)(random))
                               : last_round + IDLE_ROUND;
        }
        // A new row wakes a round, but no sooner than a second after the last
        // and not before a failed round's backoff has run out. A record asked
        // for is fetched at once, backoff or not: a person is looking.
        changed.wait_until(held, *until, [this, failures] {
          return stopping || !record_asked.empty() || (woken && failures == 0);
        });
        if (stopping) break;
        asked = std::exchange(record_asked, std::string());
        if (asked.empty()) {
          held.unlock();
          std::this_thread::sleep_until(last_round + WAKE_SPACING);
          held.lock();
          if (stopping) break;
          woken = false;
        }
      }
      if (!asked.empty()) {
        std::optional<std::string> session_log = shared::centre_session_log(*hub, link, asked);
        std::lock_guard held(lock);
        answer_record(std::move(asked), std::move(session_log));
        continue;
      }
      last_round = Clock::now();
      until.reset();
      const shared::SyncReport report = shared::sync_with_hub(*hub, link, log_dir, game_key);
      for (const std::string& note : report.notes) std::fprintf(stderr, "Tellavo: %s\n", note.c_str());
      if (report.taken > 0) {
        const std::string now = shared::format_timestamp(shared::local_now());
        if (auto error = shared::replace_file(last_taken_path(log_dir), now + "\n")) {
          std::fprintf(stderr, "Tellavo: %s\n", error->message.c_str());
        }
      }
      const bool done = report.result == shared::SyncResult::Done;
      failures = done ? 0 : failures + 1;
      std::lock_guard held(lock);
      state.reached = done || report.result == shared::SyncResult::HubFailed;
      state.token_refused = report.result == shared::SyncResult::TokenRefused;
      state.certificate_refused = report.result == shared::SyncResult::Certificate;
      state.waiting = report.waiting;
      state.kept_back = report.kept_back;
      if (report.taken > 0) state.last_taken_at = shared::format_timestamp(shared::local_now());
      // A refused token stays refused until the device joins again.
      if (state.token_refused) {
        std::fprintf(stderr, "Tellavo: sending stopped: the centre refused this device; join it again\n");
        break;
      }
    }
    std::lock_guard held(lock);
    // Nobody is left to ask the hub: the view shows this device's record.
    if (!record_asked.empty()) answer_record(std::exchange(record_asked, std::string()), std::nullopt);
    finished = true;
    changed.notify_all();
  }
};

std::string last_taken_path(const std::string& log_dir) {
  return shared::utf8_of(shared::path_from_utf8(log_dir) / "players" / "centre_sent_at.txt");
}

HubSender::HubSender(shared::HubLink link, std::string log_dir, std::string game_key, TransportMaker make_transport)
    : _mailbox(std::make_shared<Mailbox>()) {
  _mailbox->link = std::move(link);
  _mailbox->log_dir = std::move(log_dir);
  _mailbox->game_key = std::move(game_key);
  _mailbox->make_transport = std::move(make_transport);
  _mailbox->state.last_taken_at = read_last_taken(_mailbox->log_dir);
  // The thread owns the mailbox too, so either may end first.
  std::thread([mailbox = _mailbox] { mailbox->run(); }).detach();
}

bool HubSender::stop() {
  ask_to_stop();
  std::unique_lock held(_mailbox->lock);
  return _mailbox->changed.wait_for(held, STOP_GRACE, [this] { return _mailbox->finished; });
}

void HubSender::ask_to_stop() {
  std::lock_guard held(_mailbox->lock);
  _mailbox->stopping = true;
  _mailbox->changed.notify_all();
}

HubSender::~HubSender() { stop(); }

void HubSender::wake() {
  std::lock_guard held(_mailbox->lock);
  _mailbox->woken = true;
  _mailbox->changed.notify_all();
}

void HubSender::ask_centre_record(std::string player_id) {
  std::lock_guard held(_mailbox->lock);
  _mailbox->record_answer.reset();
  if (_mailbox->finished) {
    _mailbox->answer_record(std::move(player_id), std::nullopt);
    return;
  }
  _mailbox->record_asked = std::move(player_id);
  _mailbox->changed.notify_all();
}

std::optional<CentreRecord> HubSender::take_centre_record() {
  std::lock_guard held(_mailbox->lock);
  return std::exchange(_mailbox->record_answer, std::nullopt);
}

SendingState HubSender::state() const {
  std::lock_guard held(_mailbox->lock);
  return _mailbox->state;
}

}  // namespace tellavo
