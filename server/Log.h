#pragma once

#include <QString>

namespace korvex::server {

// One line per event on stderr, with a UTC time stamp. Verbose lines are written only in --verbose mode.
void logLine(const QString& text);
void logVerbose(const QString& text);
void setVerboseLogging(bool on);
bool verboseLogging();
// Tests and benchmarks silence the log; the server itself always logs.
void setLoggingEnabled(bool on);

} // namespace korvex::server
