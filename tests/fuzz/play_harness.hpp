// Random play against the real engine, shared by the event fuzzer and the
// soak run: real SDL events through the real event queue, the page's words
// through a fake page, and the game's invariants checked after every step.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "choice_engine.hpp"
#include "web_dom_overlay.hpp"

namespace fuzz {

// A page that hands out the words it is given and keeps every payload.
class FakePage : public tellavo::PageBridge {
 public:
  bool installed = true;
  std::deque<std::string> words;
  std::vector<std::string> payloads;

  bool present() override { return installed; }
  void focus_canvas() override {}
  std::optional<std::string> consume_action() override;
  void set_state(const std::string& text) override { payloads.push_back(text); }
};

struct Totals {
  std::uint64_t events = 0;
  std::uint64_t frames = 0;
  std::uint64_t games_started = 0;
  std::uint64_t sessions_ended = 0;
  std::uint64_t instances = 0;
  std::uint64_t payloads = 0;
};

struct Settings {
  std::uint64_t seed = 1;
  std::uint64_t events = 20000;  // stop after this many events
  std::uint64_t frames = 0;      // or after this many frames, when not 0
  std::string log_dir;
  bool check_every_step = true;
  // Other programs write to the same log: only the shared file's form can be checked, not its count.
  bool shared_log = false;
  // A soak is one long sitting: no quit, so one game object lives the whole run.
  bool allow_quit = true;
  // Called every `sample_every` frames with the frame count (the soak samples memory there).
  std::uint64_t sample_every = 0;
  std::function<void(std::uint64_t)> sample;
};

// Plays until the settings' bound; returns the first broken invariant, or "".
std::string play(const Settings& settings, Totals& totals);

}  // namespace fuzz
