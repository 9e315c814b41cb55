// The command line, parsed as plain values.
#include <gtest/gtest.h>

#include "command_line.hpp"

using tellavo::CommandAction;

// Runs a table of argument lists through parse_command_line and compares the action, the refused
// argument and the link of each result with the row's. The lists leave out the program name, so an
// empty one means Play. The arguments are joined into a string so that a failure names its row.
TEST(CommandLine, AnswersVersionAndHelpAndRefusesTheRest) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandAction action;
    std::string refused;
    std::string link = "";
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
      {{"--join", "https://h/join/AB-12"}, CommandAction::Join, "", "https://h/join/AB-12"},
      {{"--join=https://h/join/AB-12"}, CommandAction::Join, "", "https://h/join/AB-12"},
      {{"--join"}, CommandAction::Refuse, "--join"},  // a link is needed
      {{"--leave"}, CommandAction::Leave, ""},
      {{"--leave", "--join", "x"}, CommandAction::Leave, ""},
  };
  for (const Case& c : cases) {
    const auto command = tellavo::parse_command_line(c.arguments);
    std::string shown;
    for (auto a : c.arguments) shown += std::string(a) + " ";
    EXPECT_EQ(command.action, c.action) << shown;
    // The row with one empty argument expects an empty refused text, just as the accepted rows do,
    // so there only the action tells a refusal from Play.
    EXPECT_EQ(command.refused, c.refused) << shown;
    EXPECT_EQ(command.link, c.link) << shown;
  }
}
