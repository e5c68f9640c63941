// "Data/Reverb.ini" as found on disk, held in memory: list, load the sections into the reverb, save one and
// delete it again. The file methods read the file, run these same functions and write their result.
#include "voice/ReverbPresets.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using korvex::voice::ReverbPresetFile;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    // One reverb for the process: a preset of 10 s at 8 kHz is an 80,000-sample line, built anew by
    // setPreset.
    static korvex::voice::Reverb reverb(8000);
    const QList<QByteArray> names = ReverbPresetFile::listIn(text);
    // Every load reads the whole text and runs the reverb: the first eight sections, so that a long file
    // costs no more than a short one (48 loads ran at half the rate and reached no new code).
    for (qsizetype i = 0; i < names.size() && i < 8; ++i) {
        if (const auto preset = ReverbPresetFile::loadFrom(text, names[i])) {
            reverb.setPreset(*preset);
            reverb.setEnabled(true);
            std::int16_t pcm[256] = {30000};
            reverb.process(pcm, 256);
            reverb.takeOverflow();
        }
    }
    korvex::voice::ReverbPreset mine;
    mine.taps = {{10, 50}};
    // A section of that name already in the text is replaced (the first one, as the file methods do).
    const bool hadOne = ReverbPresetFile::loadFrom(text, "Fuzz").has_value();
    const QByteArray saved = ReverbPresetFile::saveInto(text, "Fuzz", mine);
    if (ReverbPresetFile::loadFrom(saved, "Fuzz") != mine) __builtin_trap();
    const auto deleted = ReverbPresetFile::deleteFrom(saved, "Fuzz");
    if (!deleted) __builtin_trap();
    if (!hadOne && ReverbPresetFile::loadFrom(*deleted, "Fuzz")) __builtin_trap();
    return 0;
}
