// The sending thread's loop: a round, then a wait for new rows or for the backoff.
#include "hub_sender.hpp"

#include <chrono>
#include <cstdio>
#include <random>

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

  void run() {
    std::unique_ptr<shared::HubTransport> hub = make_transport(link);
    std::mt19937_64 random(std::random_device{}());
    int failures = 0;
    Clock::time_point last_round = Clock::now() - WAKE_SPACING;
    for (;;) {
      {
        std::unique_lock held(lock);
        const auto until = failures > 0 ? last_round + shared::backoff_delay(failures, std::uniform_real_distribution<>(0, 1)(random))
                                        : last_round + IDLE_ROUND;
        // A new row wakes a round, but no sooner than a second after the last
        // and not before a failed round's backoff has run out.
        changed.wait_until(held, until, [this, failures, until] { return stopping || (woken && failures == 0); });
        if (stopping) break;
        held.unlock();
        std::this_thread::sleep_until(last_round + WAKE_SPACING);
        held.lock();
        if (stopping) break;
        woken = false;
      }
      last_round = Clock::now();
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
  std::unique_lock held(_mailbox->lock);
  _mailbox->stopping = true;
  _mailbox->changed.notify_all();
  return _mailbox->changed.wait_for(held, STOP_GRACE, [this] { return _mailbox->finished; });
}

HubSender::~HubSender() { stop(); }

void HubSender::wake() {
  std::lock_guard held(_mailbox->lock);
  _mailbox->woken = true;
  _mailbox->changed.notify_all();
}

SendingState HubSender::state() const {
  std::lock_guard held(_mailbox->lock);
  return _mailbox->state;
}

}  // namespace tellavo
