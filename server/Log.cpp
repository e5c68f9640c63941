/*
 * Writes UTC-stamped lines to stderr, gated by two file-local flags: g_enabled silences every
 * line, and g_verbose additionally admits logVerbose lines.
 */
#include "Log.h"

#include "net/Clock.h"

#include <cstdio>

namespace korvex::server {

namespace {
bool g_verbose = false;
bool g_enabled = true;
} // namespace

void logLine(const QString& text) {
    if (!g_enabled) return;
    const QByteArray line = net::Clock::currentDateTime().toUTC().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                            text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void logVerbose(const QString& text) {
    if (g_verbose) logLine(text);
}

void setVerboseLogging(bool on) { g_verbose = on; }
// Reports false while logging is disabled, even when verbose mode was switched on.
bool verboseLogging() { return g_verbose && g_enabled; }
void setLoggingEnabled(bool on) { g_enabled = on; }

} // namespace korvex::server
