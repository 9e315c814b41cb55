// The schema, written once for both databases as numbered steps. Each step
// runs once, in order, at start; a step once released is never edited, only
// followed by a new one.
#pragma once

#include "database.hpp"

namespace tellavo::hub {

// Brings the database up to the newest step; several hubs starting at once
// on one PostgreSQL take turns. Returns the schema's version.
int run_migrations(Database& database);

}  // namespace tellavo::hub
