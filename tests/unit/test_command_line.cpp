// The command line, parsed as plain values.
#include <gtest/gtest.h>

#include "command_line.hpp"

using tellavo::CommandAction;

TEST(CommandLine, AnswersVersionAndHelpAndRefusesTheRest) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandAction action;
    std::string refused;
  };
  const Case cases[] = {
      {{}, CommandAction::Play, ""},
      {{"--version"}, CommandAction::ShowVersion, ""},
      {{"--help"}, CommandAction::ShowHelp, ""},
      {{"-h"}, CommandAction::ShowHelp, ""},
      {{"--help", "--version"}, CommandAction::ShowHelp, ""},
      {{"--fullscreen"}, CommandAction::Refuse, "--fullscreen"},
      {{"--version", "extra"}, CommandAction::Refuse, "extra"},
      {{"-version"}, CommandAction::Refuse, "-version"},
      {{""}, CommandAction::Refuse, ""},
  };
  for (const Case& c : cases) {
    const auto command = tellavo::parse_command_line(c.arguments);
    std::string shown;
    for (auto a : c.arguments) shown += std::string(a) + " ";
    EXPECT_EQ(command.action, c.action) << shown;
    EXPECT_EQ(command.refused, c.refused) << shown;
  }
}
