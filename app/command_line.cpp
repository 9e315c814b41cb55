// The command line: parsed as plain values, answered in one place.
#include "command_line.hpp"

#include <cstdio>

#ifndef TELLAVO_VERSION
#error "the build sets TELLAVO_VERSION"
#endif

namespace tellavo {

Command parse_command_line(const std::vector<std::string_view>& arguments) {
  Command command;
  for (std::string_view argument : arguments) {
    CommandAction action = CommandAction::Refuse;
    if (argument == "--version") action = CommandAction::ShowVersion;
    if (argument == "--help" || argument == "-h") action = CommandAction::ShowHelp;
    if (action == CommandAction::Refuse) return {CommandAction::Refuse, std::string(argument)};
    if (command.action == CommandAction::Play) command.action = action;  // the first one answers
  }
  return command;
}

std::string version_line() { return std::string("Tellavo ") + TELLAVO_VERSION; }

std::string usage_text() {
  return "Usage: tellavo [--version | --help]\n"
         "Opens Tellavo, the backward digit span game, in a window.\n"
         "  --version  print the version and exit\n"
         "  --help     print this help and exit\n";
}

int answer_command_line(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Command command = parse_command_line(arguments);
  switch (command.action) {
    case CommandAction::Play:
      return -1;
    case CommandAction::ShowVersion:
      std::printf("%s\n", version_line().c_str());
      return 0;
    case CommandAction::ShowHelp:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandAction::Refuse:
      std::fprintf(stderr, "tellavo: unknown option: %s\n%s", command.refused.c_str(), usage_text().c_str());
      return 2;
  }
  return -1;
}

}  // namespace tellavo
