#pragma once

#include <QString>

namespace korvex::history {

// What the user chose to keep ([History] of korvex.ini): private messages are kept unless turned off, room
// chat only when turned on; keepDays 0 keeps lines for ever, otherwise older lines go at the start.
struct HistoryOptions {
    bool privateMessages = true;
    bool rooms = false;
    int keepDays = 0;

    static constexpr int kMaxKeepDays = 36500;
    static HistoryOptions read(const QString& iniPath);
    void write(const QString& iniPath) const;
};

} // namespace korvex::history
