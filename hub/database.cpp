// What both databases share above their drivers.
#include "database.hpp"

namespace tellavo::hub {

Value first_value(const Rows& rows) {
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  return rows.front().front();
}

}  // namespace tellavo::hub
