// Joining this device to a centre and leaving it, from the command line or
// the family's management screen, and the sender a joined game starts.
// The native builds, on Linux and Windows; in the browser the page joins by itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "centre_membership.hpp"
#include "hub_sender.hpp"
#include "hub_sync.hpp"
#include "language.hpp"

namespace tellavo {

// Enrols with the link's code, keeps the link beside `log_dir` and the
// centre's players for offline use. Waits on the network: never from a frame.
JoinOutcome join_centre(const std::string& link_text, const std::string& log_dir, const std::string& game_key,
                        const LanguageManager& texts);
// Forgets the centre and its token; the records stay, and what the hub took
// of them stays known for joining the same centre again.
JoinOutcome leave_centre(const std::string& log_dir, const LanguageManager& texts);

// The centre this device joined, or nullopt; a link file that can't be read is reported on stderr.
std::optional<shared::HubLink> joined_centre(const std::string& log_dir);

// The sender for a joined device, or nullptr where this build has none.
std::unique_ptr<HubSender> start_sender(const shared::HubLink& link, const std::string& log_dir,
                                        const std::string& game_key);

}  // namespace tellavo
