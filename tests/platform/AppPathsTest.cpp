/*
 * Tests AppPaths on temporary folders. canonical fixes separators and the case of known folder
 * names. pathIn reuses entries found on disk in any case and spells new parts canonically.
 * resolveAppDir chooses the application folder, and copyDefaults fills a new folder from the
 * defaults.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using korvex::platform::AppPaths;

namespace {
// Parent folders are made first so the file can be created; open and write results are not
// checked.
void touch(const QString& path, const QByteArray& text = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}
} // namespace

TEST(AppPaths, CanonicalSpellings) {
    // Backslashes become '/', and known folder names take a fixed case. File names keep their own
    // case, and a name outside the known folders such as korvex.ini is left as it is.
    const std::pair<QString, QString> cases[] = {
        {"data/opt.dat", "Data/opt.dat"},
        {"Data\\user.dbf", "Data/user.dbf"},
        {"DATA/LANG/english.txt", "Data/Lang/english.txt"},
        {"webpages/images/1.gif", "WebPages/Images/1.gif"},
        {"received files/a.txt", "Received Files/a.txt"},
        {"korvex.ini", "korvex.ini"},
        {"data", "Data"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AppPaths::canonical(in), out) << in.toStdString();
}

TEST(AppPaths, ExistingFilesFoundWhateverTheCaseNewOnesCanonical) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    touch(root + "data/OPT.DAT");
    // The request's case differs from the disk, yet the spelling on disk is returned.
    EXPECT_EQ(AppPaths::pathIn(root, "Data/opt.dat"), root + "data/OPT.DAT");
    EXPECT_EQ(AppPaths::pathIn(root, "data/font.dat"),
              root + "data/font.dat"); // folder as found, file canonical
    // No WebPages folder exists here, so every part takes its canonical spelling.
    EXPECT_EQ(AppPaths::pathIn(root, "WebPages/images/x.gif"), root + "WebPages/Images/x.gif");
    // The trailing slash is kept; the existing "data" is used and "Lang" is spelled canonically.
    EXPECT_EQ(AppPaths::pathIn(root, "Data/Lang/"), root + "data/Lang/");
    // The ".." is dropped, so the result stays under root.
    EXPECT_EQ(AppPaths::pathIn(root, "../etc/passwd"), root + "etc/passwd");
}

TEST(AppPaths, ChoosesHomeThenPortableThenXdg) {
    QTemporaryDir exe, xdg;
    // A non-empty first argument wins and gets a trailing slash.
    EXPECT_EQ(AppPaths::resolveAppDir("/srv/k", exe.path(), xdg.path()), "/srv/k/");
    // With no first argument and no data folder beside the executable, the result is the XDG path
    // plus "korvex/".
    EXPECT_EQ(AppPaths::resolveAppDir("", exe.path(), xdg.path()), xdg.path() + "/korvex/");
    QDir(exe.path()).mkdir("data");
    // Once a data folder exists beside the executable, that folder is used.
    EXPECT_EQ(AppPaths::resolveAppDir("", exe.path(), xdg.path()), exe.path() + "/");
}

TEST(AppPaths, FirstStartCopiesOnlyMissingDefaultsAndMakesThemWritable) {
    QTemporaryDir defaults, app;
    touch(defaults.path() + "/Data/Lang/english.txt", "default");
    touch(defaults.path() + "/Data/addr.dat", "default");
    // The default is read-only, so the writable check below shows that copies get write
    // permission.
    QFile::setPermissions(defaults.path() + "/Data/addr.dat", QFile::ReadOwner);
    touch(app.path() + "/data/ADDR.DAT", "mine");
    // Only the missing file is copied; ADDR.DAT already exists in another case and keeps "mine".
    const QStringList copied = AppPaths::copyDefaults(defaults.path(), app.path());
    EXPECT_EQ(copied, QStringList{"Data/Lang/english.txt"});
    QFile mine(app.path() + "/data/ADDR.DAT");
    mine.open(QIODevice::ReadOnly);
    EXPECT_EQ(mine.readAll(), "mine");
    EXPECT_TRUE(QFileInfo(app.path() + "/data/Lang/english.txt").isWritable());
}
