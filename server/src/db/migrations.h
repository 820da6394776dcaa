#pragma once

#include "db/database.h"

namespace tessavane::server {

// Brings the schema up to the newest version; each step runs once, in its own transaction,
// and is recorded in PRAGMA user_version.
void migrate(Database& database);
// The same up to `last_version` only, as a database made by an older server stands.
void migrate(Database& database, int last_version);

}  // namespace tessavane::server
