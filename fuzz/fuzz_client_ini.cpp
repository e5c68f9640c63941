#include "formats/IniFile.h"

#include <cstdint>

// Any text parses; writing it back and parsing again gives the same values for what was read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    korvex::formats::IniFile ini(QString{});
    ini.parse(text);
    const QByteArray name = ini.readString("Main", "UserName");
    ini.writeString("Config", "AutoLogin", text.left(40));
    korvex::formats::IniFile again(QString{});
    again.parse(ini.serialize());
    if (again.readString("Main", "UserName") != name) __builtin_trap();
    if (!again.valueExists("Config", "AutoLogin")) __builtin_trap();
    return 0;
}
