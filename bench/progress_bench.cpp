// The progress view over years of records. Writes a log folder whose trial
// file has a given size, then, each in its own process so that /usr/bin/time
// can tell their peaks apart, reads that file plainly from end to end (the
// reference), works out the progress summary from it, or plays the real game
// opening the progress view over it and reports the longest frame.
//
//   tellavo_progress_bench write FOLDER MEGABYTES
//   tellavo_progress_bench read FOLDER       prints seconds
//   tellavo_progress_bench summary FOLDER    prints seconds
//   tellavo_progress_bench frames FOLDER     prints the longest frame in ms
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "choice_engine.hpp"
#include "csv.hpp"
#include "file_text.hpp"
#include "game.hpp"
#include "levels.hpp"
#include "progress.hpp"
#include "record_schema.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* game_key = "selvaro_37_digit_span_backward";

std::string stamp(long long seconds) {
  const shared::LocalDateTime t{.year = 2016 + static_cast<int>(seconds / (366LL * 86400)),
                                .month = 1 + static_cast<int>(seconds / (31LL * 86400)) % 12,
                                .day = 1 + static_cast<int>(seconds / 86400) % 28,
                                .hour = static_cast<int>(seconds / 3600) % 24,
                                .minute = static_cast<int>(seconds / 60) % 60,
                                .second = static_cast<int>(seconds % 60)};
  return shared::format_timestamp(t);
}

// Whole games of 100 answers, one a day, as the game writes them.
int write_folder(const fs::path& folder, long long megabytes) {
  fs::create_directories(folder);
  std::FILE* sessions = std::fopen((folder / shared::sessions_file_name(game_key)).c_str(), "wb");
  std::FILE* trials = std::fopen((folder / shared::trials_file_name(game_key)).c_str(), "wb");
  if (!sessions || !trials) return 1;
  std::fputs(shared::session_header_record().c_str(), sessions);
  std::fputs(shared::trial_header_record().c_str(), trials);
  long long written = 0;
  for (long long day = 0; written < megabytes * 1024 * 1024; ++day) {
    const long long start = day * 86400 + 9 * 3600;
    int right = 0;
    for (int answer = 0; answer < 100; ++answer) {
      const bool correct = answer % 4 != 3;
      right += correct ? 1 : 0;
      const int length = 3 + answer / 25;
      const std::string record = shared::csv_record(
          {game_key, stamp(start), std::to_string(answer / 5 + 1), std::to_string(answer % 5 + 1),
           length == 3 ? "5-2-8" : length == 4 ? "5-2-8-1" : length == 5 ? "5-2-8-1-7" : "5-2-8-1-7-3",
           std::to_string(length), "8-2-5 | 5-2-8 | 2-8-5 | 2-5-8", correct ? "1" : "2",
           correct ? "reversed" : "as_shown", correct ? "1" : "0", std::to_string(1200 + answer * 7),
           std::to_string(2100 + (answer * 37) % 900), "key", stamp(start + 6 + answer * 6)});
      std::fputs(record.c_str(), trials);
      written += static_cast<long long>(record.size());
    }
    const std::string row = shared::csv_record({game_key, "completed", stamp(start), stamp(start + 606), "606", "ko",
                                                "0", std::to_string(right), std::to_string(100 - right), "0", "0",
                                                std::to_string(right)});
    std::fputs(row.c_str(), sessions);
  }
  std::fclose(sessions);
  std::fclose(trials);
  return 0;
}

double seconds_since(Clock::time_point began) { return std::chrono::duration<double>(Clock::now() - began).count(); }

int plain_read(const fs::path& folder) {
  const auto began = Clock::now();
  std::FILE* file = std::fopen((folder / shared::trials_file_name(game_key)).c_str(), "rb");
  if (!file) return 1;
  std::vector<char> buffer(64 * 1024);
  unsigned long long sum = 0;
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file)) sum += static_cast<unsigned char>(buffer[got - 1]);
  std::fclose(file);
  std::printf("%.6f %llu\n", seconds_since(began), sum);
  return 0;
}

int summary(const fs::path& folder) {
  const auto began = Clock::now();
  const tellavo::progress::Loaded loaded = tellavo::progress::load_summary(folder.string(), game_key, shared::local_now());
  std::printf("%.6f %d sessions\n", seconds_since(began), loaded.summary.session_count);
  return loaded.error || loaded.summary.session_count == 0 ? 1 : 0;
}

// The game in the menu, P pressed: every frame until the view shows is timed.
int frames(const fs::path& folder) {
  tellavo::ChoiceGame game(tellavo::Game::game_identity(), std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(7)),
                           tellavo::EngineOptions{.display = tellavo::DisplayConfig::for_screen({1440, 900}),
                                                  .web_mode = false,
                                                  .log_dir = folder.string()});
  const auto frame = [&game](const std::vector<tellavo::InputEvent>& events) {
    const auto began = Clock::now();
    game.handle_input(events);
    game.update();
    game.draw();
    return seconds_since(began) * 1000.0;
  };
  frame({});
  double longest = frame({tellavo::InputEvent::key_down(tellavo::Key::P)});
  int count = 1;
  while (game.state() != tellavo::GameState::PROGRESS && count < 100000) {
    longest = std::max(longest, frame({}));
    ++count;
  }
  longest = std::max(longest, frame({}));  // the first frame of the view itself
  std::printf("%.3f %d frames\n", longest, count);
  return game.state() == tellavo::GameState::PROGRESS ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s write|read|summary|frames FOLDER [MEGABYTES]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path folder = argv[2];
  if (mode == "write" && argc == 4) return write_folder(folder, std::atoll(argv[3]));
  if (mode == "read") return plain_read(folder);
  if (mode == "summary") return summary(folder);
  if (mode == "frames") return frames(folder);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
