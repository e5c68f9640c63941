/*
 * Reads and writes the [History] section of the ini file. A missing KeepDays reads as 0, and any
 * stored value is clamped to 0..36500, so -5 reads as 0 and 99999 as 36500.
 */
#include "history/HistoryOptions.h"

#include "formats/IniFile.h"

#include <algorithm>

namespace korvex::history {

HistoryOptions HistoryOptions::read(const QString& iniPath) {
    const formats::IniFile ini(iniPath);
    HistoryOptions o;
    o.privateMessages = ini.readBool("History", "PrivateMessages", true);
    o.rooms = ini.readBool("History", "Rooms", false);
    o.keepDays = std::clamp(ini.readInteger("History", "KeepDays", 0), 0, kMaxKeepDays);
    return o;
}

void HistoryOptions::write(const QString& iniPath) const {
    formats::IniFile ini(iniPath);
    ini.writeBool("History", "PrivateMessages", privateMessages);
    ini.writeBool("History", "Rooms", rooms);
    ini.writeInteger("History", "KeepDays", keepDays);
    ini.updateFile();
}

} // namespace korvex::history
