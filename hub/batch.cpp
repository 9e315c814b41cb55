// Reading a batch: whole-batch bounds first, then each row on its own.
#include "batch.hpp"

#include <nlohmann/json.hpp>

#include "local_time.hpp"
#include "secrets.hpp"

namespace tellavo::hub {
namespace {

using nlohmann::json;

ApiError refusal(int status, std::string error, std::string message) {
  return ApiError{status, std::move(error), std::move(message)};
}

// The first text anywhere in the document that no column may hold: longer
// than the bound, or with a NUL (which PostgreSQL's text can't store).
std::optional<ApiError> unfit_text(const json& value, const std::string& where) {
  // The size is in bytes, so accented or Korean letters use up the bound faster than plain ones.
  // The place is a path such as body.trials[3].player, which names the spot without repeating the
  // text.
  auto unfit = [&](const std::string& text, const std::string& place) -> std::optional<ApiError> {
    if (text.size() > MAX_TEXT_BYTES) {
      return refusal(413, "field_too_long", "A text in " + place + " is longer than 256 bytes.");
    }
    if (text.find('\0') != std::string::npos) {
      return refusal(400, "bad_request", "A text in " + place + " holds a NUL character.");
    }
    return std::nullopt;
  };
  if (value.is_string()) return unfit(value.get_ref<const std::string&>(), where);
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      // The key is checked before it's joined to the path, so an overlong key never ends up in the
      // message. Numbers, booleans and null fall through to the end as fit.
      if (auto found = unfit(key, where + " (a key)")) return found;
      if (auto found = unfit_text(item, where + "." + key)) return found;
    }
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto found = unfit_text(value[i], where + "[" + std::to_string(i) + "]")) return found;
    }
  }
  return std::nullopt;
}

// Turns a JSON value into the text for its column, or nullopt if the type doesn't fit. Nothing is
// converted: "12" isn't an integer here, nor is 12.0, and a timestamp is only checked and then
// kept as it was sent.
std::optional<std::string> column_value(const json& value, ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Text:
      if (value.is_string()) return value.get<std::string>();
      return std::nullopt;
    case ColumnKind::LocalTime:
      if (value.is_string() && shared::parse_timestamp(value.get_ref<const std::string&>())) return value.get<std::string>();
      return std::nullopt;
    case ColumnKind::Integer:
      // The parser stores -5 as signed and 5 as unsigned, so each needs its own branch. The second
      // refuses anything above the signed 64-bit maximum, which would otherwise wrap to a negative
      // number.
      if (value.is_number_integer() && !value.is_number_unsigned()) return std::to_string(value.get<std::int64_t>());
      if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) {
        return std::to_string(value.get<std::uint64_t>());
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// A row whose id can't be read is refused with its batch, since it can't be answered on its own.
std::variant<IncomingRow, ApiError> read_row(const json& item, const RecordKind& kind, std::size_t index) {
  const std::string where = kind.table + "[" + std::to_string(index) + "]";
  if (!item.is_object() || !item.contains("id") || !item["id"].is_string() ||
      item["id"].get_ref<const std::string&>().empty()) {
    return refusal(400, "bad_request", "Row " + where + " has no id.");
  }
  IncomingRow row{.id = item["id"].get<std::string>()};
  // The 2 stands for id and player. With the size fixed here and every column looked up below, a
  // row with an extra field is as invalid as one with a field missing.
  row.valid = item.contains("player") && item["player"].is_string() && item.size() == kind.columns.size() + 2;
  if (row.valid) row.player = item["player"].get<std::string>();
  for (const RecordColumn& column : kind.columns) {
    if (!row.valid) break;
    const auto found = item.find(column.name);
    std::optional<std::string> value;
    if (found != item.end()) value = column_value(*found, column.kind);
    if (!value) {
      row.valid = false;
      break;
    }
    row.values.push_back(std::move(*value));
  }
  // An invalid row stays in the batch with its id, so it can be answered, but without the values
  // read before the fault was found.
  if (!row.valid) row.values.clear();
  return row;
}

// A missing list means no rows of that kind. Rows are appended in the order sent, and the first
// error ends the reading; parse_batch then drops the whole batch.
std::optional<ApiError> read_rows(const json& document, const RecordKind& kind, std::vector<IncomingRow>& rows) {
  const auto found = document.find(kind.table);
  if (found == document.end()) return std::nullopt;
  if (!found->is_array()) return refusal(400, "bad_request", "\"" + kind.table + "\" must be a list of rows.");
  for (std::size_t i = 0; i < found->size(); ++i) {
    auto row = read_row((*found)[i], kind, i);
    if (auto* error = std::get_if<ApiError>(&row)) return *error;
    rows.push_back(std::move(std::get<IncomingRow>(row)));
  }
  return std::nullopt;
}

}  // namespace

// The cheap bounds come first: body size before parsing, row count before the walk through every
// text. Sign-in requests pass through here too, so logins and passwords obey the same text bounds.
std::variant<json, ApiError> read_request(std::string_view body) {
  if (body.size() > MAX_BODY_BYTES) {
    return refusal(413, "too_large", "A request may be at most 1 MiB; send it in smaller batches.");
  }
  // The false turns off exceptions, so broken JSON comes back as a discarded value.
  json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) return refusal(400, "bad_json", "The body is not valid JSON.");
  if (!document.is_object()) return refusal(400, "bad_request", "The body must be a JSON object.");
  std::size_t rows = 0;
  for (const char* key : {"sessions", "trials"}) {
    // Both lists share one limit: 600 sessions and 500 trials make 1100 and are refused. contains
    // is asked first because [] would add a missing key to the document.
    if (document.contains(key) && document[key].is_array()) rows += document[key].size();
  }
  if (rows > MAX_BATCH_ROWS) {
    return refusal(413, "too_many_rows", "A batch may hold at most 1000 rows; send it in smaller batches.");
  }
  if (auto error = unfit_text(document, "body")) return *error;
  return document;
}

std::variant<Batch, ApiError> parse_batch(std::string_view body) {
  auto request = read_request(body);
  if (auto* error = std::get_if<ApiError>(&request)) return *error;
  const json& document = std::get<json>(request);
  Batch batch;
  if (auto error = read_rows(document, session_record(), batch.sessions)) return *error;
  if (auto error = read_rows(document, trial_record(), batch.trials)) return *error;
  if (document.contains("waiting")) {
    const json& waiting = document["waiting"];
    // A count beyond the signed 64-bit range turns negative in the conversion, so it's refused
    // here as well.
    if (!waiting.is_number_integer() || waiting.get<std::int64_t>() < 0) {
      return refusal(400, "bad_request", "\"waiting\" must be a count of rows.");
    }
    batch.waiting = waiting.get<std::int64_t>();
  }
  return batch;
}

// The id isn't part of the digest, so two rows with different ids and the same content give the
// same one. The values go in by column order, so changing that order changes the digests.
std::string row_digest(const IncomingRow& row) {
  // Each value is preceded by its length, so no two different rows write the same bytes.
  std::string canonical;
  // "ab" then "c" gives 2:ab1:c, while "a" then "bc" gives 1:a2:bc; without the lengths both would
  // be abc.
  auto add = [&](const std::string& value) {
    canonical += std::to_string(value.size());
    canonical += ':';
    canonical += value;
  };
  add(row.player);
  for (const std::string& value : row.values) add(value);
  return sha256_hex(canonical);
}

}  // namespace tellavo::hub
