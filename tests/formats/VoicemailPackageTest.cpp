#include "formats/VoicemailPackage.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace korvex::formats;

namespace {
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void putInt(QByteArray& b, int at, qint32 v) {
    qToLittleEndian<qint32>(v, b.data() + at);
}
} // namespace

TEST(VoicemailPackage, WrittenLayoutReadsBack) {
    QTemporaryDir dir;
    const QString low = writeFile(dir, "lo.wav", QByteArray(1000, 'L'));
    const QString high = writeFile(dir, "hi.wav", QByteArray(3000, 'H'));
    VoicemailPackageHeader h;
    h.sender = "alice";
    h.subject = QByteArray(130, 's'); // cut to 120
    h.lengthSeconds = 7;
    h.recipients = {"bobby", QByteArray(40, 'x')}; // the second cut to 33
    const QString path = dir.filePath("pkg");
    QString error;
    ASSERT_TRUE(writeVoicemailPackage(path, h, low, high, &error)) << error.toStdString();

    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 683 + 2 * 34 + 1000 + 3000);
    EXPECT_EQ(quint8(bytes[0]), 5);
    EXPECT_EQ(bytes.mid(1, 5), "alice");
    EXPECT_EQ(bytes.mid(6, 28), QByteArray(28, '\0'));
    EXPECT_EQ(quint8(bytes[34]), 120);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 155), 1000);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 159), 3000);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 163), 7);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 167), 2);
    EXPECT_EQ(bytes.mid(171, 512), QByteArray(512, '\0'));
    EXPECT_EQ(quint8(bytes[683 + 34]), 33);
    EXPECT_EQ(bytes.mid(683 + 68, 1000), QByteArray(1000, 'L'));
    EXPECT_EQ(bytes.right(3000), QByteArray(3000, 'H'));

    const auto back = readVoicemailPackage(path, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->sender, "alice");
    EXPECT_EQ(back->subject, QByteArray(120, 's'));
    EXPECT_EQ(back->recipients, (QList<QByteArray>{"bobby", QByteArray(33, 'x')}));
    EXPECT_EQ(back->lowOffset(), 683 + 68);
    EXPECT_EQ(back->highOffset(), 683 + 68 + 1000);
}

TEST(VoicemailPackage, LowQualityOnlyHasNoHighPart) {
    QTemporaryDir dir;
    const QString low = writeFile(dir, "lo.wav", QByteArray(650, 'L'));
    VoicemailPackageHeader h;
    h.sender = "alice";
    h.subject = "hi";
    h.recipients = {"bobby"};
    QString error;
    ASSERT_TRUE(writeVoicemailPackage(dir.filePath("pkg"), h, low, dir.filePath("missing.wav"), &error));
    const auto back = readVoicemailPackage(dir.filePath("pkg"), &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lowSize, 650);
    EXPECT_EQ(back->highSize, 0);
    EXPECT_EQ(readAll(dir.filePath("pkg")).size(), 683 + 34 + 650);
}

TEST(VoicemailPackage, DamagedHeadersAreRefused) {
    auto valid = [] {
        QByteArray b(683 + 34 + 10, '\0');
        b[0] = 5;
        b.replace(1, 5, "alice");
        b[34] = 2;
        b.replace(35, 2, "hi");
        putInt(b, 155, 10);
        putInt(b, 167, 1);
        b[683] = 5;
        b.replace(684, 5, "bobby");
        return b;
    };
    QString error;
    ASSERT_TRUE(parseVoicemailPackage(valid(), valid().size(), &error)) << error.toStdString();

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    const Case cases[] = {
        {"sender length byte 34", [](QByteArray& b) { b[0] = 34; }},
        {"subject length byte 121", [](QByteArray& b) { b[34] = char(121); }},
        {"recipient length byte 255", [](QByteArray& b) { b[683] = char(255); }},
        {"no recipients", [](QByteArray& b) { putInt(b, 167, 0); }},
        {"recipient count 2^31-1", [](QByteArray& b) { putInt(b, 167, INT32_MAX); }},
        {"recipient count negative", [](QByteArray& b) { putInt(b, 167, INT32_MIN); }},
        {"negative low size", [](QByteArray& b) { putInt(b, 155, -10); }},
        {"sizes do not add up", [](QByteArray& b) { putInt(b, 159, 5); }},
        {"no audio",
         [](QByteArray& b) {
             putInt(b, 155, 0);
             b.chop(10);
         }},
        {"cut short", [](QByteArray& b) { b.truncate(600); }},
    };
    for (const Case& c : cases) {
        QByteArray b = valid();
        c.damage(b);
        EXPECT_FALSE(parseVoicemailPackage(b, b.size(), &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(VoicemailPackage, RecipientsSplitAtCommasKeepInnerBlanks) {
    const struct {
        QByteArray text;
        QList<QByteArray> names;
    } cases[] = {
        {"alice, bob smith", {"alice", "bob smith"}},
        {" carol ,, dave ", {"carol", "dave"}},
        {"\"smith, bob\", alice", {"smith, bob", "alice"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitRecipients(c.text), c.names) << c.text.constData();
}

TEST(VoicemailPackage, PackageNamesNeverReuseAnExistingFile) {
    QTemporaryDir dir;
    const QDateTime at(QDate(2026, 12, 12), QTime(9, 5, 7, 42));
    const QString first = voicemailPackagePath(dir.path(), "alice", at);
    EXPECT_EQ(first, dir.path() + "/vm~alice~2026121209050742");
    writeFile(dir, QFileInfo(first).fileName(), "x");
    EXPECT_EQ(voicemailPackagePath(dir.path(), "alice", at), first + "_1");
    writeFile(dir, QFileInfo(first).fileName() + "_1", "x");
    EXPECT_EQ(voicemailPackagePath(dir.path(), "alice", at), first + "_2");
    EXPECT_EQ(voicemailPackagePath(dir.path(), "alice", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678))),
              dir.path() + "/vm~alice~20260102030405678");
}
