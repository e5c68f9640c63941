#pragma once

#include "voice/Reverb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace korvex::voice {

// The preset file "Data/Reverb.ini": one section "[Reverb.<name>]" per preset. Names are bytes in the ANSI
// code page; a name given with or without the "Reverb." prefix names the same section, compared without
// regard to case as Windows INI files are. Lines end in CR LF as the file has always been written.
class ReverbPresetFile {
public:
    explicit ReverbPresetFile(QString path);
    static QString pathIn(const QString& programDir); // "<programDir>/Data/Reverb.ini"

    const QString& path() const { return m_path; }
    bool exists() const;
    // The 24 presets every installation starts with, as the file's bytes.
    static QByteArray defaultContents();
    bool writeDefaults(QString* error = nullptr) const;

    // Preset names without the prefix, in file order.
    QList<QByteArray> list() const;
    // nullopt when the file or the section does not exist.
    std::optional<ReverbPreset> load(const QByteArray& name) const;
    // Replaces the section in place or appends it; other sections keep their bytes.
    bool save(const QByteArray& name, const ReverbPreset& preset, QString* error = nullptr) const;
    bool remove(const QByteArray& name, QString* error = nullptr) const;

    // The same operations on the file's bytes (text already in memory); the methods above read the file, call
    // these and write what they return.
    static QList<QByteArray> listIn(const QByteArray& text);
    static std::optional<ReverbPreset> loadFrom(const QByteArray& text, const QByteArray& name);
    static QByteArray saveInto(const QByteArray& text, const QByteArray& name, const ReverbPreset& preset);
    // nullopt when the text holds no such section, so there is nothing to write.
    static std::optional<QByteArray> deleteFrom(const QByteArray& text, const QByteArray& name);

    static QByteArray sectionName(const QByteArray& name); // "Reverb." + name without a prefix
    static ReverbPreset parseSection(const QList<QByteArray>& lines);
    static QList<QByteArray> formatSection(const QByteArray& section, const ReverbPreset& preset,
                                           const QByteArray& inputPanText = {});

private:
    QByteArray read(bool* ok = nullptr) const;
    bool write(const QByteArray& text, QString* error) const;

    QString m_path;
};

} // namespace korvex::voice
