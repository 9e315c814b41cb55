// A device's batch as plain values: read from its JSON, bounded, and each row
// checked against its record's columns before anything reaches the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "record_columns.hpp"
#include "record_schema.hpp"

namespace tellavo::hub {

inline constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_BATCH_ROWS = 1000;
inline constexpr std::size_t MAX_TEXT_BYTES = shared::MAX_FIELD_BYTES;

struct IncomingRow {
  std::string id;      // made by the device
  std::string player;  // the hub's player id
  std::vector<std::string> values;  // in the record's column order; integers in decimal
  bool valid = true;   // false: refused as "invalid", values left empty
};

struct Batch {
  std::vector<IncomingRow> sessions;
  std::vector<IncomingRow> trials;
  std::optional<std::int64_t> waiting;  // rows the device still holds unsent
};

// Any request's body as a JSON object within the bounds, or why it is refused.
std::variant<nlohmann::json, ApiError> read_request(std::string_view body);

// The batch, or the reason it is refused whole.
std::variant<Batch, ApiError> parse_batch(std::string_view body);

// Same player and same values give the same digest, whatever order the keys came in.
std::string row_digest(const IncomingRow& row);

}  // namespace tellavo::hub
