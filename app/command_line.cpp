// The command line: parsed as plain values, answered in one place.
#include "command_line.hpp"

#include <cstdio>

#ifndef TELLAVO_VERSION
#error "the build sets TELLAVO_VERSION"
#endif

namespace tellavo {

// Turns the program's arguments into one Command, then into printed output and an exit status. The
// parser prints nothing and decides alone which option counts, so the answering step only switches
// on its result. Text for the terminal is built by separate functions, and the usage text serves
// both help, on standard output, and refusal, on standard error.
Command parse_command_line(const std::vector<std::string_view>& arguments) {
  Command command;
  constexpr std::string_view JOIN_WITH = "--join=";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    CommandAction action = CommandAction::Refuse;
    std::string link;
    if (argument == "--version") action = CommandAction::ShowVersion;
    if (argument == "--help" || argument == "-h") action = CommandAction::ShowHelp;
    if (argument == "--leave") action = CommandAction::Leave;
    // A closing --join with no link after it stays Refuse. Otherwise ++i steps over the link, so
    // the loop doesn't read it as an option.
    if (argument == "--join" && i + 1 < arguments.size()) {
      action = CommandAction::Join;
      link = std::string(arguments[++i]);
    }
    if (argument.substr(0, JOIN_WITH.size()) == JOIN_WITH) {
      action = CommandAction::Join;
      link = std::string(argument.substr(JOIN_WITH.size()));
    }
    // Returns at once, so an unknown argument wins even over a valid one before it: "--version
    // --x" refuses "--x".
    if (action == CommandAction::Refuse) return {CommandAction::Refuse, std::string(argument)};
    if (command.action == CommandAction::Play) {  // the first one answers
      command.action = action;
      command.link = std::move(link);
    }
  }
  return command;
}

std::string version_line() { return std::string("Tellavo ") + TELLAVO_VERSION; }

std::string usage_text() {
  return "Usage: tellavo [--version | --help | --join LINK | --leave]\n"
         "Opens Tellavo, the backward digit span game, in a window.\n"
         "  --version    print the version and exit\n"
         "  --help       print this help and exit\n"
         "  --join LINK  join the centre whose join link this is, then play\n"
         "  --leave      forget the centre this device joined, and exit\n";
}

int answer_command_line(int argc, char** argv) {
  // Skips the program's name; with argc 0 the range is empty, which parses to Play.
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Command command = parse_command_line(arguments);
  switch (command.action) {
    case CommandAction::Play:
    case CommandAction::Join:
    case CommandAction::Leave:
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
