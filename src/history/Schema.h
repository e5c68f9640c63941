#pragma once

struct sqlite3;

namespace korvex::history {

// The layout version this program writes (PRAGMA user_version). Version 1 stored the lines without the
// room's group, the delivery state, the reduced text and the pictures, and had no full-text index and no list
// of conversations.
constexpr int kSchemaVersion = 2;

// The first layout, kept so that a file written by it can be brought forward (and tests can make one).
extern const char kSchemaVersion1[];

// Brings the open file from its version to kSchemaVersion inside one transaction; a new file gets the current
// layout. False on an error (the file is left as it was).
bool migrate(sqlite3* db, int fromVersion);

} // namespace korvex::history
