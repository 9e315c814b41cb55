// tellavo-hub's command line as plain values, so that its parsing is tested without running anything.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tellavo::hub {

struct HubCommand {
  std::vector<std::string> words;  // "centre", "add", "Seoul"; empty: serve
  std::map<std::string, std::vector<std::string>> options;  // "--data" -> its values, in order
  bool help = false;
  bool version = false;

  // The option's last value, or `otherwise`.
  std::string option(const std::string& name, const std::string& otherwise = "") const;
};

std::variant<HubCommand, std::string> parse_hub_command(const std::vector<std::string>& arguments);

std::string hub_usage();

}  // namespace tellavo::hub
