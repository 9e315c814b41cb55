// Joining and leaving, over the hub client of this build.
#include "centre_link.hpp"

#include <cstdio>

#ifdef _WIN32
#include <cstdlib>
#else
#include <unistd.h>
#endif

#include "hub_client.hpp"
#include "local_time.hpp"
#include "player_list.hpp"

namespace tellavo {

namespace {

// Turns a pasted link into a stored membership: join_centre parses it, enrols through a hub
// client, keeps the resulting link on disk and then fetches the centre's player list.
// joined_centre reads that link back, and start_sender builds a sender from it. Nothing stays in
// memory between calls, so the files found through log_dir are the state these functions share. A
// failure comes back as ok false with a translated text, and a storage error also goes to stderr.
std::string device_name() {
#ifdef _WIN32
  const char* computer = std::getenv("COMPUTERNAME");
  return computer != nullptr && *computer != '\0' ? std::string("Tellavo on ") + computer : "Tellavo";
#else
  char host[256] = {};
  // The buffer starts zeroed and one byte is held back, so a host name that fills the rest still
  // ends in a terminator.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Tellavo";
  return std::string("Tellavo on ") + host;
#endif
}

// The centre's list as the hub has it now, kept for the tiles of the player screen.
void keep_centre_players(shared::HubTransport& hub, const shared::HubLink& link, const std::string& log_dir) {
  const shared::HubResponse listed = hub.get("/api/v1/players", link.token);
  if (listed.failure != shared::HubResponse::Failure::None || listed.status != 200) return;  // the sender tries again
  shared::PlayerRoster centre(log_dir, shared::local_now, {}, shared::CENTRE_LIST_FILE);
  if (auto failed = centre.replace(shared::centre_players(listed.body, shared::format_timestamp(shared::local_now())))) {
    std::fprintf(stderr, "Tellavo: %s\n", failed->message.c_str());
  }
}

}  // namespace

JoinOutcome join_centre(const std::string& link_text, const std::string& log_dir, const std::string& game_key,
                        const LanguageManager& texts) {
  const std::optional<shared::JoinLink> join = shared::parse_join_link(link_text);
  if (!join) return {false, texts.get_text("centre_bad_link")};
  std::unique_ptr<shared::HubTransport> hub = hub_client(join->base, join->pin);
  const shared::Enrolment enrolment = shared::enrol(*hub, *join, device_name());
  // The two named causes are tested first, because the last test catches whatever else left no
  // link and calls it unreachable.
  if (enrolment.failure == shared::HubResponse::Failure::Certificate) return {false, texts.get_text("centre_certificate")};
  if (enrolment.code_refused) return {false, texts.get_text("centre_join_refused")};
  if (!enrolment.link) return {false, texts.get_text("centre_unreachable")};

  if (auto failed = shared::keep_joined_hub(log_dir, game_key, *enrolment.link)) {
    // Joining on would send the rows taken before again, as another device's.
    std::fprintf(stderr, "Tellavo: %s\n", failed->message.c_str());
    return {false, texts.get_text("players_not_saved")};
  }
  // The join already counts once the link is kept. A list that can't be fetched or written changes
  // nothing in the outcome, so this must stay after keep_joined_hub.
  keep_centre_players(*hub, *enrolment.link, log_dir);
  return {true, texts.get_text_with("centre_joined", {enrolment.link->centre_name})};
}

JoinOutcome leave_centre(const std::string& log_dir, const LanguageManager& texts) {
  if (auto failed = shared::leave_hub(log_dir)) {
    std::fprintf(stderr, "Tellavo: %s\n", failed->message.c_str());
    return {false, texts.get_text("players_not_saved")};
  }
  return {true, texts.get_text("centre_left")};
}

std::optional<shared::HubLink> joined_centre(const std::string& log_dir) {
  std::string error;
  std::optional<shared::HubLink> link = shared::read_hub_link(shared::hub_link_path(log_dir), &error);
  if (!error.empty()) std::fprintf(stderr, "Tellavo: centre link: %s\n", error.c_str());
  return link;
}

std::unique_ptr<HubSender> start_sender(const shared::HubLink& link, const std::string& log_dir,
                                        const std::string& game_key) {
  // The sender gets a way to make clients, not a client: each call builds one from the address and
  // pin of the link it passes.
  return std::make_unique<HubSender>(link, log_dir, game_key, [](const shared::HubLink& to) {
    return hub_client(to.base, to.pin);
  });
}

}  // namespace tellavo
