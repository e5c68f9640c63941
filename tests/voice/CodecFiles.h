#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The codec format files as the program installs them, copied into a test's program folder.
inline void installCodecFiles(const QTemporaryDir& home) {
    QDir().mkpath(home.filePath("Data/ini"));
    for (const QString& f : QDir(KORVEX_SOURCE_DATA_DIR "/Data/ini").entryList(QDir::Files))
        QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/ini/" + f, home.filePath("Data/ini/" + f));
}
