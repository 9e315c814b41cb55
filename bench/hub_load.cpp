// Simulated devices for the hub's load test and its bench: many devices
// sending their sessions and trials in batches through the API at once, the
// same batches written straight into PostgreSQL (INSERT … ON CONFLICT, and
// COPY), a probe device timing one batch at a time, and a check that the
// database holds exactly the rows sent. Prints one JSON object.
//
//   tellavo_hub_load api    --hub URL... --codes FILE --player ID [--probe-code CODE] [--devices-out FILE]
//                           [--pace-ms N: a device's batches start N ms apart]
//   tellavo_hub_load probe  --hub URL --probe-code CODE --player ID --probes N
//   tellavo_hub_load libpq  --db URL --devices FILE --player ID
//   tellavo_hub_load copy   --db URL --devices FILE --player ID
//   tellavo_hub_load verify --db URL --devices FILE
// Every mode takes --trials N (a device's trial rows, default 500) and
// --batch N (trial rows a batch, each with its session's row; default 100).
#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch.hpp"
#include "database.hpp"
#include "record_columns.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace tellavo::hub;

struct Options {
  std::string mode;
  std::vector<std::string> hubs;
  std::string codes, probe_code, player, db, devices, devices_out;
  int trials = 500;
  int batch = 100;
  int probes = 200;
  int pace_ms = 0;  // 0: each device sends its next batch as soon as the last is answered
};

struct Device {
  std::string id, centre_id, token, hub;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// --- The rows a device sends ----------------------------------------------

int study_ms(int b, int i) { return 1000 + (b * 131 + i * 7) % 997; }

// Batch `b` of a device: one session and its trial rows, their ids unique
// within the device, their values varied so that a row mixed up shows.
json make_batch(const std::string& player, int b, int trials, const std::string& prefix = "") {
  const std::string started = "2025-03-05T14:" + std::string(b % 60 < 10 ? "0" : "") + std::to_string(b % 60) + ":07";
  json session{{"id", prefix + "s" + std::to_string(b)}, {"player", player}, {"game", "selvaro_37_digit_span_backward"},
               {"status", "completed"}, {"started_at", started}, {"ended_at", "2025-03-05T15:15:37"},
               {"duration_seconds", 750}, {"language", "ko"}, {"levels_cleared", b % 21},
               {"correct_actions", trials}, {"wrong_actions", 0}, {"hints_used", 0}, {"restarts", 0}, {"score", trials}};
  json rows = json::array();
  for (int i = 0; i < trials; ++i) {
    rows.push_back({{"id", prefix + "t" + std::to_string(b) + "-" + std::to_string(i)}, {"player", player},
                    {"game", "selvaro_37_digit_span_backward"}, {"session_started_at", started},
                    {"level", 1 + i / 5 % 20}, {"question", 1 + i % 5}, {"digits", "5-2-8"}, {"length", 3},
                    {"options", "8-2-5 | 5-2-8 | 2-8-5 | 2-5-8"}, {"chosen", 1}, {"chosen_kind", "reversed"},
                    {"correct", 1}, {"study_ms", study_ms(b, i)}, {"answer_ms", 900 + i}, {"input", "touch"},
                    {"answered_at", "2025-03-05T14:03:10"}});
  }
  return json{{"sessions", json::array({session})}, {"trials", rows}, {"waiting", 0}};
}

int batches_of(const Options& options) { return (options.trials + options.batch - 1) / options.batch; }

int trials_in(const Options& options, int b) { return std::min(options.batch, options.trials - b * options.batch); }

// --- Through the API ---------------------------------------------------------

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
};

Answer post(const std::string& hub, const std::string& path, const std::string& body, const std::string& token = "") {
  httplib::Client client(hub);
  client.set_connection_timeout(10);
  client.set_read_timeout(60);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  auto result = client.Post(path, headers, body, "application/json");
  if (!result) return {};
  return {result->status, result->body};
}

Device enrol(const std::string& hub, const std::string& code) {
  const Answer answer = post(hub, "/api/v1/enrol", json{{"code", code}, {"device_name", "load"}}.dump());
  if (answer.status != 200) throw std::runtime_error("enrolment refused (" + std::to_string(answer.status) + "): " + answer.body);
  const json reply = json::parse(answer.body);
  return {reply["device_id"], reply["centre"]["id"], reply["token"], hub};
}

struct Sent {
  std::atomic<long> rows{0};
  std::atomic<long> resends{0};
  std::atomic<long> failures{0};
  std::string first_failure;
  std::mutex lock;

  void fail(const std::string& why) {
    std::lock_guard<std::mutex> hold(lock);
    if (failures++ == 0) first_failure = why;
  }
};

// A device's batch is sent until it is answered, as the game's sync does; an
// answer must take every row of it.
void send_until_taken(const Device& device, const json& batch, Sent& sent) {
  const std::string body = batch.dump();
  const std::size_t rows = batch["sessions"].size() + batch["trials"].size();
  for (int attempt = 0; attempt < 200; ++attempt) {
    const Answer answer = post(device.hub, "/api/v1/batch", body, device.token);
    if (answer.status == 200) {
      const json reply = json::parse(answer.body);
      if (reply["taken"].size() != rows || !reply["refused"].empty()) sent.fail("a batch not taken whole: " + answer.body.substr(0, 300));
      sent.rows += static_cast<long>(rows);
      return;
    }
    if (answer.status != 0 && answer.status != 503) {
      sent.fail("answered " + std::to_string(answer.status) + ": " + answer.body.substr(0, 300));
      return;
    }
    ++sent.resends;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  sent.fail("no answer after 200 tries");
}

// One 100-row batch at a time from the probe device, each timed, until `more` says stop.
std::vector<double> probe(const Device& device, const std::string& player, const std::function<bool(int)>& more) {
  std::vector<double> milliseconds;
  Sent sent;
  for (int n = 0; more(n); ++n) {
    json batch = make_batch(player, n, 100, "probe-");
    batch["sessions"] = json::array();  // trial rows alone
    const Clock::time_point start = Clock::now();
    send_until_taken(device, batch, sent);
    milliseconds.push_back(seconds_since(start) * 1000.0);
  }
  if (sent.failures) throw std::runtime_error("the probe: " + sent.first_failure);
  return milliseconds;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * values.size()));
  return values[at];
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("can't read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

json run_api(const Options& options) {
  const std::vector<std::string> codes = lines_of(options.codes);
  std::vector<Device> devices;
  for (std::size_t d = 0; d < codes.size(); ++d) devices.push_back(enrol(options.hubs[d % options.hubs.size()], codes[d]));
  if (!options.devices_out.empty()) {
    std::ofstream out(options.devices_out);
    for (const Device& device : devices) out << device.id << ' ' << device.centre_id << '\n';
  }
  std::optional<Device> prober;
  if (!options.probe_code.empty()) prober = enrol(options.hubs[0], options.probe_code);

  Sent sent;
  std::atomic<int> running{static_cast<int>(devices.size())};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (std::size_t d = 0; d < devices.size(); ++d) {
    threads.emplace_back([&, d] {
      // Paced devices start spread over one period, as devices that never agreed on a moment.
      const auto period = std::chrono::milliseconds(options.pace_ms);
      const Clock::time_point first = start + period * static_cast<long>(d) / static_cast<long>(devices.size());
      for (int b = 0; b < batches_of(options); ++b) {
        if (options.pace_ms) std::this_thread::sleep_until(first + period * b);
        send_until_taken(devices[d], make_batch(options.player, b, trials_in(options, b)), sent);
      }
      --running;
    });
  }
  std::vector<double> probe_ms;
  if (prober) probe_ms = probe(*prober, options.player, [&](int) { return running > 0; });
  for (std::thread& thread : threads) thread.join();
  const double seconds = seconds_since(start);
  if (sent.failures) throw std::runtime_error(std::to_string(sent.failures.load()) + " batches failed, the first: " + sent.first_failure);
  const long trial_rows = static_cast<long>(devices.size()) * options.trials;
  return json{{"seconds", seconds},          {"trial_rows", trial_rows},
              {"rows", sent.rows.load()},     {"trial_rows_per_s", trial_rows / seconds},
              {"resends", sent.resends.load()}, {"probes", probe_ms.size()},
              {"probe_p50_ms", percentile(probe_ms, 50)}, {"probe_p99_ms", percentile(probe_ms, 99)}};
}

json run_probe(const Options& options) {
  const Device device = enrol(options.hubs.at(0), options.probe_code);
  const std::vector<double> ms = probe(device, options.player, [&](int n) { return n < options.probes; });
  return json{{"probes", ms.size()}, {"probe_p50_ms", percentile(ms, 50)}, {"probe_p99_ms", percentile(ms, 99)}};
}

// --- Straight into PostgreSQL -------------------------------------------------

std::vector<Device> devices_from(const std::string& path) {
  std::vector<Device> devices;
  for (const std::string& line : lines_of(path)) {
    const std::size_t space = line.find(' ');
    devices.push_back({line.substr(0, space), line.substr(space + 1), "", ""});
  }
  return devices;
}

// The rows of a batch as the hub reads them, so that both paths store the same values.
Batch parsed(const json& batch) {
  auto result = parse_batch(batch.dump());
  if (auto* error = std::get_if<ApiError>(&result)) throw std::runtime_error("a batch the hub would refuse: " + error->message);
  return std::get<Batch>(std::move(result));
}

// What the hub stores for a row, before the record's own columns.
std::vector<std::string> stored_head(const Device& device, const IncomingRow& row, const std::string& now) {
  return {device.id, row.id, row.player, device.centre_id, row_digest(row), now};
}

std::string insert_sql(const RecordKind& kind, std::size_t rows) {
  std::string sql = "INSERT INTO " + kind.table + " (device_id, id, player_id, centre_id, digest, received_at";
  for (const RecordColumn& column : kind.columns) sql += ", " + column.name;
  sql += ") VALUES ";
  const std::size_t width = 6 + kind.columns.size();
  for (std::size_t r = 0, parameter = 1; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (std::size_t c = 0; c < width; ++c) sql += (c ? ",$" : "$") + std::to_string(parameter++);
    sql += ")";
  }
  return sql + " ON CONFLICT DO NOTHING";
}

void insert_rows(Connection& connection, const Device& device, const RecordKind& kind, const std::vector<IncomingRow>& rows,
                 const std::string& now) {
  Params params;
  for (const IncomingRow& row : rows) {
    for (std::string& value : stored_head(device, row, now)) params.emplace_back(std::move(value));
    params.insert(params.end(), row.values.begin(), row.values.end());
  }
  if (!rows.empty()) connection.query(insert_sql(kind, rows.size()), params);
}

void truncate_records(Database& database) {
  database.transaction([](Connection& connection) { connection.query("TRUNCATE sessions, trials"); });
}

// Every device's rows written by `work` on a thread of its own, all at once,
// into emptied tables; answers how long the lot took.
json timed_on_every_device(const Options& options, const std::function<void(const Device&, const std::string& now)>& work) {
  const std::vector<Device> devices = devices_from(options.devices);
  truncate_records(*open_postgres(options.db, 1));
  const std::string now = std::to_string(std::time(nullptr));
  std::atomic<long> failures{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (const Device& device : devices) {
    threads.emplace_back([&, device] {
      try {
        work(device, now);
      } catch (const std::exception& error) {
        if (failures++ == 0) std::cerr << "tellavo_hub_load: " << error.what() << '\n';
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = seconds_since(start);
  if (failures) throw std::runtime_error(std::to_string(failures.load()) + " devices' rows failed");
  const long trial_rows = static_cast<long>(devices.size()) * options.trials;
  return json{{"seconds", seconds}, {"trial_rows", trial_rows}, {"trial_rows_per_s", trial_rows / seconds}};
}

// The same batches as the API's, each one INSERT … ON CONFLICT a table and one commit.
json run_libpq(const Options& options) {
  auto database = open_postgres(options.db, static_cast<int>(lines_of(options.devices).size()));
  return timed_on_every_device(options, [&](const Device& device, const std::string& now) {
    for (int b = 0; b < batches_of(options); ++b) {
      const Batch batch = parsed(make_batch(options.player, b, trials_in(options, b)));
      database->transaction([&](Connection& connection) {
        insert_rows(connection, device, session_record(), batch.sessions, now);
        insert_rows(connection, device, trial_record(), batch.trials, now);
      });
    }
  });
}

// COPY's text form: a tab between fields, and these four escaped.
void append_copy_field(std::string& line, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

void check(PGconn* connection, PGresult* result, ExecStatusType wanted, const char* what) {
  const bool ok = PQresultStatus(result) == wanted;
  PQclear(result);
  if (!ok) throw std::runtime_error(std::string(what) + ": " + PQerrorMessage(connection));
}

// Each device's rows in one COPY a table and one transaction, all devices at
// once: the database's own limit, at the same concurrency as the other paths.
void copy_device(const Options& options, const Device& device, const std::string& now) {
  PGconn* connection = PQconnectdb(options.db.c_str());
  const std::unique_ptr<PGconn, void (*)(PGconn*)> closing(connection, PQfinish);
  if (PQstatus(connection) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(connection));
  auto send = [&](std::string& chunk) {
    if (PQputCopyData(connection, chunk.data(), static_cast<int>(chunk.size())) != 1) throw std::runtime_error(PQerrorMessage(connection));
    chunk.clear();
  };
  check(connection, PQexec(connection, "BEGIN"), PGRES_COMMAND_OK, "BEGIN");
  for (const RecordKind* kind : {&session_record(), &trial_record()}) {
    std::string columns = "device_id, id, player_id, centre_id, digest, received_at";
    for (const RecordColumn& column : kind->columns) columns += ", " + column.name;
    check(connection, PQexec(connection, ("COPY " + kind->table + " (" + columns + ") FROM STDIN").c_str()), PGRES_COPY_IN, "COPY");
    std::string chunk;
    for (int b = 0; b < batches_of(options); ++b) {
      const Batch batch = parsed(make_batch(options.player, b, trials_in(options, b)));
      for (const IncomingRow& row : kind == &session_record() ? batch.sessions : batch.trials) {
        std::vector<std::string> fields = stored_head(device, row, now);
        fields.insert(fields.end(), row.values.begin(), row.values.end());
        for (std::size_t f = 0; f < fields.size(); ++f) {
          if (f) chunk += '\t';
          append_copy_field(chunk, fields[f]);
        }
        chunk += '\n';
      }
      if (chunk.size() > (1 << 18)) send(chunk);
    }
    send(chunk);
    if (PQputCopyEnd(connection, nullptr) != 1) throw std::runtime_error(PQerrorMessage(connection));
    check(connection, PQgetResult(connection), PGRES_COMMAND_OK, "COPY");
  }
  check(connection, PQexec(connection, "COMMIT"), PGRES_COMMAND_OK, "COMMIT");
}

json run_copy(const Options& options) {
  return timed_on_every_device(options, [&](const Device& device, const std::string& now) { copy_device(options, device, now); });
}

// --- What the database holds ----------------------------------------------------

// Each device's ids, exactly those sent, once each, with the values sent.
json run_verify(const Options& options) {
  const std::vector<Device> devices = devices_from(options.devices);
  auto database = open_postgres(options.db, 1);
  std::vector<std::string> faults;
  long sessions = 0, trials = 0;
  database->transaction([&](Connection& connection) {
    for (const Device& device : devices) {
      std::multiset<std::string> want_sessions, got_sessions;
      std::multimap<std::string, std::string> want_trials, got_trials;  // id -> study_ms
      for (int b = 0; b < batches_of(options); ++b) {
        want_sessions.insert("s" + std::to_string(b));
        for (int i = 0; i < trials_in(options, b); ++i) {
          want_trials.emplace("t" + std::to_string(b) + "-" + std::to_string(i), std::to_string(study_ms(b, i)));
        }
      }
      for (const Row& row : connection.query("SELECT id FROM sessions WHERE device_id = $1", {device.id})) got_sessions.insert(*row[0]);
      for (const Row& row : connection.query("SELECT id, study_ms FROM trials WHERE device_id = $1", {device.id})) {
        got_trials.emplace(*row[0], *row[1]);
      }
      sessions += static_cast<long>(got_sessions.size());
      trials += static_cast<long>(got_trials.size());
      if (got_sessions != want_sessions) faults.push_back("device " + device.id + ": its sessions differ from those sent");
      if (got_trials != want_trials) faults.push_back("device " + device.id + ": its trials differ from those sent");
    }
  });
  return json{{"devices", devices.size()}, {"sessions", sessions}, {"trials", trials}, {"faults", faults}};
}

// --- The command line -------------------------------------------------------

Options read_options(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument("no mode given");
  Options options;
  options.mode = argv[1];
  const std::map<std::string, std::string*> texts{{"--codes", &options.codes},     {"--probe-code", &options.probe_code},
                                                  {"--player", &options.player},   {"--db", &options.db},
                                                  {"--devices", &options.devices}, {"--devices-out", &options.devices_out}};
  const std::map<std::string, int*> numbers{{"--trials", &options.trials}, {"--batch", &options.batch}, {"--probes", &options.probes},
                                           {"--pace-ms", &options.pace_ms}};
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
    const std::string value = argv[i + 1];
    if (name == "--hub") {
      options.hubs.push_back(value);
    } else if (auto text = texts.find(name); text != texts.end()) {
      *text->second = value;
    } else if (auto number = numbers.find(name); number != numbers.end()) {
      *number->second = std::stoi(value);
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  if (options.batch < 1 || options.batch > 999 || options.trials < 1) throw std::invalid_argument("--batch is 1 to 999, --trials at least 1");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = read_options(argc, argv);
    const std::map<std::string, json (*)(const Options&)> modes{
        {"api", run_api}, {"probe", run_probe}, {"libpq", run_libpq}, {"copy", run_copy}, {"verify", run_verify}};
    const auto mode = modes.find(options.mode);
    if (mode == modes.end()) throw std::invalid_argument("unknown mode " + options.mode);
    std::cout << mode->second(options).dump() << '\n';
    return 0;
  } catch (const std::invalid_argument& error) {
    std::cerr << "tellavo_hub_load: " << error.what() << " (modes: api, probe, libpq, copy, verify)\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tellavo_hub_load: " << error.what() << '\n';
    return 1;
  }
}
