// tellavo-hub: opens the database, brings its schema up to date, then runs
// one command or serves the API until SIGINT or SIGTERM.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "certificate.hpp"
#include "command_line.hpp"
#include "game_page.hpp"
#include "http_edge.hpp"
#include "hub.hpp"
#include "migrations.hpp"
#include "secrets.hpp"

#ifndef TELLAVO_VERSION
#error "the build sets TELLAVO_VERSION"
#endif

namespace tellavo::hub {
namespace {

// Turns the command line into a running server or a single administrative command. main parses the
// arguments, narrows the file mode and starts the secrets, then goes to serve when there are no
// words and to run_command otherwise. Both bring the database's schema up to date before a Hub
// works on it, except for cert, which needs no database. Errors travel up as exceptions to main,
// which prints them and exits with 2 for a CommandError and 1 for other failures.
constexpr const char* FIRST_ADMIN_FILE = "first-admin-password.txt";

bool is_postgres_url(const std::string& url) {
  // rfind with position 0 looks at the start only, so this is a prefix test.
  return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::string data_folder(const HubCommand& command) {
  const std::string folder = command.option("--data", "tellavo-hub-data");
  std::error_code error;
  // Makes missing parents too; a folder that already exists is no error.
  std::filesystem::create_directories(folder, error);
  if (error) throw CommandError("can't make the data folder " + folder + ": " + error.message());
  return folder;
}

std::unique_ptr<Database> open_database(const HubCommand& command, int pool_size) {
  const char* from_environment = std::getenv("TELLAVO_HUB_DB");
  // --db wins over the environment, and with neither the hub uses SQLite in the data folder.
  // getenv gives null for an unset variable, hence the empty text; a variable set to nothing
  // counts as unset.
  const std::string url = command.option("--db", from_environment ? from_environment : "");
  if (url.empty()) return open_sqlite(data_folder(command) + "/hub.sqlite3");
  if (!is_postgres_url(url)) throw CommandError("--db takes a postgresql:// URL");
  return open_postgres(url, pool_size);
}

// The one-time password goes to a file only its owner can read, not to the terminal or a log.
void keep_first_admin_password(const std::string& folder, const NewAccount& admin) {
  const std::string path = folder + "/" + FIRST_ADMIN_FILE;
  // The mode is given to open itself, so a new file isn't readable by others even for a moment.
  // O_TRUNC drops the text of an earlier one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw CommandError("can't write " + path + ": " + std::strerror(errno));
  const std::string text = "login: " + admin.login + "\none-time password: " + admin.one_time_password + "\n";
  // The result is kept until the descriptor is closed, so the throw below doesn't leak it. A short
  // write counts as a failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) throw CommandError("can't write " + path);
}

std::string local_minute(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::filesystem::path program_path() {
  std::error_code error;
  // Linux keeps a link to the running program here; if it can't be read, the path is left empty.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

ListenOptions listen_options(const HubCommand& command) {
  ListenOptions options;
  const std::string listen = command.option("--listen", "127.0.0.1:8765");
  // Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8765" gives "[::1]"
  // and "8765", and the brackets are then taken off.
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) throw CommandError("--listen takes HOST:PORT");
  options.host = listen.substr(0, colon);
  if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
    options.host = options.host.substr(1, options.host.size() - 2);
  }
  try {
    // std::stoi throws on an empty or non-numeric text and on a number too big for int, so
    // "localhost:" ends in the message below.
    options.port = std::stoi(listen.substr(colon + 1));
    options.threads = std::stoi(command.option("--threads", "16"));
  } catch (const std::exception&) {
    throw CommandError("--listen takes HOST:PORT and --threads a number");
  }
  if (options.port < 0 || options.port > 65535 || options.threads < 1) throw CommandError("a port is 0 to 65535");
  options.certificate_path = command.option("--cert");
  options.key_path = command.option("--key");
  options.web_folder = command.option("--web");
  // A missing default page is accepted and serve reports it, but a folder named with --web must
  // hold index.html, so a mistyped path stops the start.
  if (options.web_folder.empty()) {
    if (const auto found = default_game_folder(program_path())) options.web_folder = found->string();
  } else if (!std::filesystem::is_regular_file(std::filesystem::path(options.web_folder) / "index.html")) {
    throw CommandError("--web names no folder with the game's page (index.html): " + options.web_folder);
  }
  return options;
}

int serve(const HubCommand& command) {
  // Options and the listening rules are checked before the database is opened, so a refused start
  // creates no database file.
  const ListenOptions options = listen_options(command);
  if (auto refusal = listen_refusal(options)) throw CommandError(*refusal);
  auto database = open_database(command, options.threads);
  run_migrations(*database);
  Hub hub(*database);
  HttpEdge edge(hub, options);
  // With port 0 the system picks the port at this step, so binding comes before the addresses are
  // printed.
  edge.bind();

  // Signals are taken by one thread of their own, which stops the server in an orderly way.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it is set before the stopper and the server's threads start.
  // A thread with the signals unblocked could take one with its default action, which ends the
  // process at once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread stopper([&] {
    int signal = 0;
    // sigwait hands over the signal as an ordinary return value, so stop() runs in a normal
    // thread, free of the limits on what a signal handler may call.
    sigwait(&signals, &signal);
    edge.stop();
  });
  stopper.detach();

  std::printf("Tellavo hub %s on %s/ (%s)\n", TELLAVO_VERSION, edge.base_url().c_str(), database->describe().c_str());
  std::printf("The staff's pages: %s/staff/\n", edge.base_url().c_str());
  if (options.web_folder.empty()) {
    std::printf("No game page to serve (no browser build found; give --web DIR).\n");
  } else {
    std::printf("The game: %s/ (from %s)\n", edge.base_url().c_str(), options.web_folder.c_str());
  }
  const auto admin = hub.ensure_first_admin();
  const std::string folder = command.option("--data", "tellavo-hub-data");
  const std::string kept = folder + "/" + FIRST_ADMIN_FILE;
  if (admin) {
    // With PostgreSQL the data folder may not exist yet, as open_database makes it only for
    // SQLite.
    std::filesystem::create_directories(folder);
    keep_first_admin_password(folder, *admin);
  }
  // still_one_time gives true, false or nothing. Comparing with true removes the file both when
  // the password was changed and when there is no such account.
  if (std::filesystem::exists(kept) && hub.still_one_time("admin") != true) {
    std::filesystem::remove(kept);  // changed since: the old password is of no use to anyone
  }
  // Looks at the file rather than at admin, so the reminder comes back at each start until the
  // password is changed.
  if (std::filesystem::exists(kept)) {
    std::printf("First sign-in: the login \"admin\" and the one-time password in %s (readable by you alone).\n"
                "It must be changed at the first sign-in, for example:\n"
                "  curl %s/api/v1/staff/password -d '{\"login\":\"admin\",\"password\":\"<one-time>\",\"new_password\":\"<new>\"}'\n",
                kept.c_str(), edge.base_url().c_str());
  }
  // Output to a pipe or file is buffered, and serve() blocks until the hub stops, so without this
  // the lines above could stay unseen all that time.
  std::fflush(stdout);
  edge.serve();
  return 0;
}

// main calls this only when there is at least one word, which words[0] relies on.
int run_command(const HubCommand& command) {
  const auto& words = command.words;
  // The count includes the command's own words: "centre add NAME" is 3. Each branch calls it
  // before it reads its arguments, so the indexes below stay in range.
  auto needs = [&](std::size_t count, const char* usage) {
    if (words.size() != count) throw CommandError(std::string("usage: tellavo-hub ") + usage);
  };
  // Joins the first two words, so "centre add North" is matched as "centre add". join-code and
  // cert are matched on the first word alone, as join-code's second word is already the centre.
  const std::string verb = words[0] + (words.size() > 1 ? " " + words[1] : "");
  if (words[0] == "cert") {
    needs(1, "cert [--out DIR] [--host NAME]...");
    const std::string folder = command.option("--out", "");
    std::string out = folder.empty() ? data_folder(command) : folder;
    std::filesystem::create_directories(out);
    std::vector<std::string> names;
    if (const auto hosts = command.options.find("--host"); hosts != command.options.end()) names = hosts->second;
    if (names.empty()) {
      char host[256] = {};
      // One byte is held back so that the name stays terminated even when it is cut. If the call
      // fails, the name is left out.
      if (gethostname(host, sizeof host - 1) == 0 && host[0]) names.push_back(host);
      // These defaults apply only without --host; names given there replace them, so localhost
      // must then be listed if it is wanted.
      names.insert(names.end(), {"localhost", "127.0.0.1"});
    }
    const CertificateFiles files = make_self_signed(out, names);
    std::printf("certificate: %s\nkey: %s\nSHA-256 fingerprint: %s\n", files.certificate_path.c_str(),
                files.key_path.c_str(), files.fingerprint.c_str());
    return 0;
  }

  // A command does its work in this one thread, so one connection is enough.
  auto database = open_database(command, 1);
  run_migrations(*database);
  Hub hub(*database);
  if (verb == "centre add") {
    needs(3, "centre add NAME");
    const Centre centre = hub.add_centre(words[2]);
    std::printf("centre %s: %s\n", centre.id.c_str(), centre.name.c_str());
  } else if (words[0] == "join-code") {
    needs(2, "join-code CENTRE [--base URL]");
    const JoinCode join = hub.make_join_code(words[1]);
    const std::string link =
        join_link(command.option("--base", "http://127.0.0.1:8765"), join.code, join_pin(command.option("--cert")));
    std::printf("join code: %s (for one device, until %s)\njoin link: %s\n", join.code.c_str(),
                local_minute(join.expires_at).c_str(), link.c_str());
  } else if (verb == "player add") {
    needs(4, "player add CENTRE CODE [--name NAME] --consent-by resident|guardian [--consent-at TIME]");
    const std::string id = hub.add_player(words[2], words[3], command.option("--name"), command.option("--consent-by"),
                                          command.option("--consent-at"));
    std::printf("player %s: %s\n", id.c_str(), words[3].c_str());
  } else if (verb == "player delete") {
    needs(3, "player delete PLAYER_ID");
    // The code comes back from the hub because the player's row can no longer be looked up after
    // this call.
    const std::string code = hub.delete_player(words[2]);
    std::printf("player %s (%s) and all their records are deleted\n", words[2].c_str(), code.c_str());
  } else if (verb == "device revoke") {
    needs(3, "device revoke DEVICE_ID");
    hub.revoke_device(words[2]);
    std::printf("device %s can no longer send or read\n", words[2].c_str());
  } else if (verb == "staff add") {
    needs(3, "staff add LOGIN --role admin|staff|researcher [--centre CENTRE]");
    const NewAccount account = hub.add_staff(words[2], command.option("--role"), command.option("--centre"));
    std::printf("account %s, one-time password: %s (to be changed at the first sign-in)\n", account.login.c_str(),
                account.one_time_password.c_str());
  } else {
    throw CommandError("unknown command: " + verb + " (see tellavo-hub --help)");
  }
  return 0;
}

}  // namespace
}  // namespace tellavo::hub

int main(int argc, char** argv) {
  using namespace tellavo::hub;
  // Skips the program's name; argc may be 0, and then the list is simply empty.
  const auto parsed = parse_hub_command(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "tellavo-hub: %s\n%s", error->c_str(), hub_usage().c_str());
    return 2;
  }
  const HubCommand& command = std::get<HubCommand>(parsed);
  if (command.help) {
    std::fputs(hub_usage().c_str(), stdout);
    return 0;
  }
  if (command.version) {
    std::printf("tellavo-hub %s\n", TELLAVO_VERSION);
    return 0;
  }
  ::umask(077);  // the database, its journal and the key are the hub's alone
  // CommandError is itself a std::exception, so its handler must stay first, or refused commands
  // would exit with 1 instead of 2.
  try {
    start_secrets();
    return command.words.empty() ? serve(command) : run_command(command);
  } catch (const CommandError& error) {
    std::fprintf(stderr, "tellavo-hub: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tellavo-hub: %s\n", error.what());
    return 1;
  }
}
