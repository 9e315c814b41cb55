// The program's few options: --version and --help answer on standard output
// and end the program before any window opens; --join <link> joins the
// device to a centre and then plays, --leave forgets the centre; anything
// else is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellavo {

enum class CommandAction { Play, ShowVersion, ShowHelp, Join, Leave, Refuse };

struct Command {
  CommandAction action = CommandAction::Play;
  std::string refused;  // the first argument not understood, for Refuse
  std::string link;     // for Join
};

// `arguments` leaves out the program's name.
Command parse_command_line(const std::vector<std::string_view>& arguments);

// "Tellavo <version>": the version set in the build, shown in the packages' names too.
std::string version_line();
std::string usage_text();

// What main() does with the command line: prints the answer and returns the
// exit status (0, or 2 for a refused option), or -1 to go on: to play, or to
// join or leave a centre, which main() does.
int answer_command_line(int argc, char** argv);

}  // namespace tellavo
