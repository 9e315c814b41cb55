// The options every command shares and those of each command, and the usage text.
#include "command_line.hpp"

#include <set>

namespace tellavo::hub {

namespace {

// Turns the arguments into words and option values, and holds the usage text. parse_hub_command
// walks the arguments once, left to right, checking names against one set shared by the commands;
// whether an option suits the command given is not decided here. The result is either a HubCommand
// or a message saying what was wrong, and option() then reads single values out of it.
const std::set<std::string>& options_with_values() {
  static const std::set<std::string> names{"--data",  "--db",         "--listen", "--cert",  "--key",
                                           "--name",  "--consent-by", "--consent-at", "--base", "--role",
                                           "--centre", "--out",       "--host",   "--threads", "--web"};
  return names;
}

}  // namespace

// After "--host a --host b" this gives "b"; a caller that wants both reads the options map itself.
std::string HubCommand::option(const std::string& name, const std::string& otherwise) const {
  const auto found = options.find(name);
  return found == options.end() || found->second.empty() ? otherwise : found->second.back();
}

std::variant<HubCommand, std::string> parse_hub_command(const std::vector<std::string>& arguments) {
  HubCommand command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Parsing goes on after this, so an unknown option later in the line is still refused even
    // when help was asked for.
    if (argument == "--help" || argument == "-h") {
      command.help = true;
    } else if (argument == "--version") {
      command.version = true;
    } else if (argument.rfind("--", 0) == 0) {
      const auto equals = argument.find('=');
      // Splits at the first "=" only: "--db=x?a=b" is "--db" with the value "x?a=b". Without one,
      // equals is npos and substr takes the whole argument.
      const std::string name = argument.substr(0, equals);
      if (!options_with_values().count(name)) return "unknown option: " + argument;
      if (equals != std::string::npos) {
        // "--data=" is accepted and stores an empty value, which option() returns in place of its
        // default.
        command.options[name].push_back(argument.substr(equals + 1));
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, so "--name --help" names something
        // "--help". The increment keeps the loop from reading it again.
        command.options[name].push_back(arguments[++i]);
      } else {
        return name + " needs a value";
      }
    } else {
      // An argument with a single dash, other than "-h", also lands here as a word.
      command.words.push_back(argument);
    }
  }
  return command;
}

// Plain text, not built from options_with_values: a new option has to be added in both places, or
// it is refused though documented, or accepted though unlisted.
std::string hub_usage() {
  return R"(Usage: tellavo-hub [--data DIR] [--db URL] [--listen HOST:PORT] [--cert FILE --key FILE]
       tellavo-hub COMMAND ... [--data DIR] [--db URL]
Tellavo's centre hub: takes the records of a centre's devices, exactly once.

Serving:
  --data DIR          the hub's folder (default ./tellavo-hub-data): its SQLite
                      database, and the first admin's one-time password
  --db URL            PostgreSQL instead of SQLite, for example
                      --db postgresql://tellavo@db.example/tellavo
                      (several hubs may share one PostgreSQL; SQLite is for one).
                      Keep the password in ~/.pgpass or PGPASSFILE rather than
                      in the URL; TELLAVO_HUB_DB may carry the URL instead.
  --listen HOST:PORT  where to listen (default 127.0.0.1:8765). Beyond the
                      loopback address the hub serves only over TLS:
  --cert FILE --key FILE  the certificate and its key (PEM)
  --threads N         requests served at once (default 16)
  --web DIR           the game's page to serve at / (default: the one installed
                      with the hub, else the build tree's browser build)

Commands:
  centre add NAME
  join-code CENTRE [--base URL] [--cert FILE]
                                    a one-time code and its join link (valid 7 days);
                                    with the hub's self-signed certificate, the link
                                    carries its fingerprint for the game to pin
  player add CENTRE CODE [--name DISPLAY_NAME] --consent-by resident|guardian
                         [--consent-at YYYY-MM-DD[THH:MM:SS]]
  player delete PLAYER_ID           deletes the player's records for good
  device revoke DEVICE_ID
  staff add LOGIN --role admin|staff|researcher [--centre CENTRE]
  cert [--out DIR] [--host NAME]... a self-signed certificate and key, and its
                                    SHA-256 fingerprint
A CENTRE is its name or its id.

  --help     print this help
  --version  print the version
)";
}

}  // namespace tellavo::hub
