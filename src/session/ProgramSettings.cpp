/*
 * Loads and saves the program's settings. It creates the program folder and its subfolders, reads
 * the CONFIG and Mail sections of korvex.ini and the line files of Data, the skin and the language
 * texts, and rewrites the page files with the skin's edit colour. start() runs these steps in a
 * fixed order. Each writer of korvex.ini opens the file afresh, sets its keys and calls
 * updateFile, so writers share nothing but the public fields. Option files that are missing are
 * written with defaults, so the next start reads them back.
 */
#include "session/ProgramSettings.h"

#include "formats/IniFile.h"
#include "formats/LineFile.h"
#include "platform/AppPaths.h"
#include "platform/Autostart.h"
#include "platform/MacAddress.h"
#include "platform/PcId.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace korvex::session {

using platform::AppPaths;

namespace {
// The number of language texts. The constructor sizes messages to it, so lang(n) answers empty
// rather than out of range before any language file has been read.
constexpr int kMessageCount = 1024;
} // namespace

ProgramSettings::ProgramSettings() {
    messages.resize(kMessageCount);
}

QByteArray ProgramSettings::pcId() const {
    return platform::pcId();
}

QString ProgramSettings::iniPath() const {
    return AppPaths::pathIn(appDir, "korvex.ini");
}

QByteArray ProgramSettings::commandHost() const {
    // With only a web host configured the command server is taken to be on that host; waiting disabled
    // forever for a host that is never contacted helps nobody.
    return chatHost.isEmpty() ? webHost : chatHost;
}

int ProgramSettings::extraBufferMs() const {
    // Only the first argument after the program name is looked at. The prefix is 12 characters, so
    // "EXTRABUFFER=300" gives mid(12) = "300" and 300 ms, while "EXTRABUFFER=abc" gives 0.
    if (arguments.size() > 1 && arguments[1].startsWith("EXTRABUFFER=", Qt::CaseInsensitive)) {
        bool ok = false;
        const int extra = arguments[1].mid(12).toInt(&ok);
        if (ok) return extra;
    }
    return 0;
}

void ProgramSettings::start() {
    // An empty appDir takes the platform's default. After this the folder always ends in a slash
    // and exists.
    if (appDir.isEmpty()) appDir = AppPaths::appDir();
    if (!appDir.endsWith('/')) appDir += '/';
    QDir().mkpath(appDir);
    // Folders first: user.dbf and the other files live in them.
    for (const char* folder :
         {"Data", "WebPages", "WebPages/Images", "Favorites", "Data/Sound", "Data/History", "Data/Lang"})
        QDir().mkpath(AppPaths::pathIn(appDir, folder));
    // Reading comes before writing: writeStartOptions then saves AutoLogin, and StartWithWindows
    // once it has been chosen, so a first start already leaves these keys in korvex.ini.
    readStartOptions();
    writeStartOptions();
    readMailOptions();
    clientVersion = net::kProgramVersion;
    macAddress = platform::macAddress();

    const auto addr = formats::readLines(AppPaths::pathIn(appDir, "Data/addr.dat"));
    if (addr) {
        webHost = addr->value(0).trimmed();
        chatHost = addr->value(1).trimmed();
        chatPort = formats::safeNumber(addr->value(2).trimmed());
    } else {
        showMessage(DialogKind::Information, "Please Create file \"addr.dat\"");
    }
    const auto echo = formats::readLines(AppPaths::pathIn(appDir, "Data/EchoPreset.dat"));
    echoPresetName = echo ? echo->value(0) : QByteArray("Reverb.Distance Echo");

    readOptAndFont();

    const QString skinPath = AppPaths::pathIn(appDir, "Data/def.skn");
    // A missing or unreadable skin is replaced by the default one and written back, so the next
    // start reads a valid file.
    if (!formats::readSkin(skinPath, skin)) {
        skin = formats::SkinSettings{};
        formats::writeSkin(skinPath, skin);
    }
    // Must be set before writePageFiles, which puts it into every page's body tag.
    editColorHtml = formats::colorHtml(skin.editColor);
    writePageFiles();
}

void ProgramSettings::cleanUp() {
    const QString temp = AppPaths::pathIn(appDir, "Data/Temp");
    QDir dir(temp);
    // Only files, hidden ones included, are removed; subfolders and the folder itself stay.
    if (!dir.exists()) return;
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(f);
}

// ---------------------------------------------------------------- configuration

void ProgramSettings::readStartOptions() {
    formats::IniFile ini(iniPath());
    // Until the user has chosen (the first start, or starts before the first logon) the program does not
    // start itself at login: the logon window offers the choice, and only a choice writes the option.
    startAtLoginUndecided = !ini.valueExists("CONFIG", "StartWithWindows");
    // With the key absent this is false whatever the default, because undecided is checked first.
    startAtLogin = !startAtLoginUndecided && ini.readBool("CONFIG", "StartWithWindows", true);
    autoLoginOption = ini.readBool("CONFIG", "AutoLogin", true);
    // A value edited by hand is taken in any letter case; an unknown one falls back to Ctrl rather than to no
    // push-to-talk at all.
    const QByteArray key = ini.readString("CONFIG", "PushToTalkKey", kDefaultPushToTalkKey).trimmed();
    pushToTalkKey = kDefaultPushToTalkKey;
    // The stored value takes the table's spelling: "f5" becomes "F5", while "Shift" matches no
    // entry and stays Ctrl.
    for (const PushToTalkChoice& c : pushToTalkChoices())
        if (key.compare(c.value, Qt::CaseInsensitive) == 0) pushToTalkKey = c.value;
    // Only "Classic" asks for the old packets; anything else is the default.
    lowLatencyVoice =
        ini.readString("CONFIG", "VoicePackets").trimmed().compare("Classic", Qt::CaseInsensitive) != 0;
    cleanVoice = ini.readBool("CONFIG", "CleanVoice", true);
    applyStartAtLogin();
}

void ProgramSettings::writeStartOptions() {
    formats::IniFile ini(iniPath());
    // An undecided option is left out, so the key stays absent and the logon window still offers
    // the choice.
    if (!startAtLoginUndecided) ini.writeBool("CONFIG", "StartWithWindows", startAtLogin);
    ini.writeBool("CONFIG", "AutoLogin", autoLoginOption);
    ini.updateFile();
}

void ProgramSettings::readMailOptions() {
    formats::IniFile ini(iniPath());
    mailHost = ini.readString("Mail", "Host").trimmed();
    const QByteArray domain = ini.readString("Mail", "Domain").trimmed();
    // An empty Domain keeps the built-in default instead of clearing it.
    if (!domain.isEmpty()) mailDomain = domain;
    // Out-of-range ports fall back to the standard ones (POP3 110, SMTP 25).
    pop3Port = ini.readInteger("Mail", "POP3Port", 110);
    // For example, a hand-edited 70000 or 0 becomes 110.
    if (pop3Port < 1 || pop3Port > 65535) pop3Port = 110;
    smtpPort = ini.readInteger("Mail", "SMTPPort", 25);
    if (smtpPort < 1 || smtpPort > 65535) smtpPort = 25;
    // Only "tls", in any letter case, selects implicit TLS; an empty or unknown value means
    // STARTTLS.
    mailSecurity = ini.readString("Mail", "Security").trimmed().compare("tls", Qt::CaseInsensitive) == 0
                       ? MailSecurity::ImplicitTls
                       : MailSecurity::StartTls;
}

void ProgramSettings::writeMailOptions() {
    formats::IniFile ini(iniPath());
    ini.writeString("Mail", "Host", mailHost);
    ini.writeString("Mail", "Domain", mailDomain);
    ini.writeInteger("Mail", "POP3Port", pop3Port);
    ini.writeInteger("Mail", "SMTPPort", smtpPort);
    ini.writeString("Mail", "Security", mailSecurity == MailSecurity::ImplicitTls ? "tls" : "starttls");
    ini.updateFile();
}

void ProgramSettings::writeStartAtLoginOption() {
    startAtLoginUndecided = false;
    formats::IniFile ini(iniPath());
    ini.writeBool("CONFIG", "StartWithWindows", startAtLogin);
    ini.updateFile();
}

void ProgramSettings::writePushToTalkKey() {
    formats::IniFile ini(iniPath());
    ini.writeString("CONFIG", "PushToTalkKey", pushToTalkKey);
    ini.updateFile();
}

void ProgramSettings::writeVoiceOptions() {
    formats::IniFile ini(iniPath());
    ini.writeString("CONFIG", "VoicePackets", lowLatencyVoice ? "LowLatency" : "Classic");
    ini.writeBool("CONFIG", "CleanVoice", cleanVoice);
    ini.updateFile();
}

const QList<PushToTalkChoice>& pushToTalkChoices() {
    static const QList<PushToTalkChoice> choices = {
        {"Ctrl", "Ctrl (held alone)"},
        {"F1", "F1"},
        {"F2", "F2"},
        {"F3", "F3"},
        {"F4", "F4"},
        {"F5", "F5"},
        {"F6", "F6"},
        {"F7", "F7"},
        {"F8", "F8"},
        {"F9", "F9"},
        {"F10", "F10"},
        {"F11", "F11"},
        {"F12", "F12"},
        {"MouseMiddle", "Middle mouse button"},
        {"MouseBack", "Mouse back button"},
        {"MouseForward", "Mouse forward button"},
    };
    return choices;
}

void ProgramSettings::applyStartAtLogin() {
    QString exe = executablePath;
    // Without an explicit path, and with an application object present, the running executable is
    // used; with neither, the path stays empty.
    if (exe.isEmpty() && QCoreApplication::instance()) exe = QCoreApplication::applicationFilePath();
    platform::setStartAtLogin(startAtLogin, exe, qEnvironmentVariable("KORVEX_AUTOSTART_DIR"));
}

QByteArray ProgramSettings::detectLanguage(const QString& localeLanguageName) const {
    QString name = localeLanguageName.isEmpty() ? QLocale::languageToString(QLocale::system().language())
                                                : localeLanguageName;
    // Only the first word counts: "Norwegian Bokmål" gives "Norwegian", which becomes "norwegian"
    // after the lowering below.
    name = name.section(' ', 0, 0);
    QByteArray lang = toAnsi(name);
    if (lang == QByteArray("\xC7\xE1\xDA\xD1\xC8\xED\xC9") || name == "Arabic" ||
        name == QString::fromUtf8("العربية"))
        lang = "arabic";
    lang = lang.toLower();
    const QString file = AppPaths::pathIn(appDir, "Data/Lang/" + fromAnsi(lang) + ".txt");
    // A language without its text file in Data/Lang falls back to english.
    if (lang.isEmpty() || !QFileInfo::exists(file)) return "english";
    return lang;
}

void ProgramSettings::loadLanguage(const QByteArray& name) {
    const QByteArray lower = name.toLower();
    // A language name is a file name inside Data/Lang; anything that could leave the folder is no language.
    const bool safe =
        !lower.isEmpty() && !lower.contains('/') && !lower.contains('\\') && !lower.contains("..");
    QFile f(AppPaths::pathIn(appDir, "Data/Lang/" + fromAnsi(lower) + ".txt"));
    if (!safe || !f.open(QIODevice::ReadOnly)) {
        // A refused or unreadable name changes only language; messages keep whatever was loaded
        // before.
        language = "english";
        return;
    }
    QByteArray text = f.readAll();
    // The texts are replaced as a whole: entries the file does not reach end up empty rather than
    // keeping the previous language's text.
    messages = QList<QByteArray>(kMessageCount);
    int n = 0;
    qsizetype pos = 0;
    for (; n < kMessageCount; ++n) {
        // Lines end in CR LF. "a", CR LF, "b" gives messages[0] = "a" and messages[1] = "b"; a
        // trailing CR LF leaves one empty entry, and lines past 1024 are ignored.
        const qsizetype end = text.indexOf("\r\n", pos);
        if (end < 0) {
            messages[n] = text.mid(pos);
            break;
        }
        messages[n] = text.mid(pos, end - pos);
        pos = end + 2;
    }
}

void ProgramSettings::saveFontConfig() {
    // The seven lines are in the order readOptAndFont reads them back: language, charset, font
    // name, then the label, button, edit and title sizes.
    formats::writeLines(AppPaths::pathIn(appDir, "Data/font.dat"),
                        {language, QByteArray::number(fontCharset), fontName,
                         QByteArray::number(labelFontSize), QByteArray::number(buttonFontSize),
                         QByteArray::number(editFontSize), QByteArray::number(titleFontSize)});
    loadLanguage(language);
}

void ProgramSettings::writeOptLine(int index, const QByteArray& text) {
    // Negative indexes are ignored. A missing or unreadable opt.dat is treated as empty.
    if (index < 0) return;
    const QString path = AppPaths::pathIn(appDir, "Data/opt.dat");
    QList<QByteArray> lines = formats::readLines(path).value_or(QList<QByteArray>{});
    // Pads with empty lines up to the index: writing index 3 into a two-line file gives the two
    // old lines, one empty line, then the text.
    while (lines.size() <= index)
        lines.append(QByteArray());
    lines[index] = text;
    formats::writeLines(path, lines);
}

void ProgramSettings::readOptAndFont() {
    const QString optPath = AppPaths::pathIn(appDir, "Data/opt.dat");
    if (const auto opt = formats::readLines(optPath)) {
        savePassword = formats::safeNumber(opt->value(1)) != 0;
        highSpeed = opt->size() < 3 || formats::safeNumber(opt->value(2)) != 0;
    } else {
        formats::writeLines(optPath, {"", "1"});
        savePassword = true;
    }
    const QString fontPath = AppPaths::pathIn(appDir, "Data/font.dat");
    if (const auto font = formats::readLines(fontPath)) {
        const auto& l = *font;
        if (l.size() > 0) language = l[0];
        if (l.size() > 1) {
            bool ok = false;
            fontCharset = l[1].trimmed().toInt(&ok);
            // A charset line that is not a number falls back to 1; a missing line keeps the
            // current value.
            if (!ok) fontCharset = 1;
        }
        if (l.size() > 2) fontName = l[2];
        if (l.size() > 3) labelFontSize = formats::safeNumber(l[3]);
        if (l.size() > 4) buttonFontSize = formats::safeNumber(l[4]);
        if (l.size() > 5) editFontSize = formats::safeNumber(l[5]);
        if (l.size() > 6) titleFontSize = formats::safeNumber(l[6]);
    } else {
        // Without font.dat the language comes from the system locale, and the defaults are written
        // for the next start.
        language = detectLanguage();
        fontCharset = 1;
        fontName = "Tahoma";
        labelFontSize = buttonFontSize = editFontSize = 8;
        titleFontSize = 10;
        formats::writeLines(fontPath, {language, "1", fontName, "8", "8", "8", "10"});
    }
    loadLanguage(language);
}

void ProgramSettings::writePageFiles() {
    const QByteArray bodyTag = "<BODY bgcolor=\"" + editColorHtml + "\" topmargin=\"0\">";
    const QByteArray single = "<HTML>" + bodyTag;
    formats::writeLines(AppPaths::pathIn(appDir, "Data/msg.html"), {single});
    formats::writeLines(AppPaths::pathIn(appDir, "Data/chat.html"), {single});
    // The pages whose second line is replaced are smile.html plus 1.html to 20.html.
    QStringList pages = {"smile.html"};
    for (int n = 1; n <= 20; ++n)
        pages << QString("%1.html").arg(n);
    // Usually none of these pages exists: one listing of the folder answers for all of them (names matched as
    // AppPaths does, the exact spelling first), where looking each up would list the folder once per page.
    const QString dataDir = AppPaths::pathIn(appDir, "Data");
    const QStringList present = QDir(dataDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& page : pages) {
        // An exact name wins. Otherwise the first listed file equal to it ignoring case is used,
        // for example 5.HTML for 5.html.
        QString name = present.contains(page) ? page : QString();
        for (qsizetype i = 0; name.isEmpty() && i < present.size(); ++i)
            if (present[i].compare(page, Qt::CaseInsensitive) == 0) name = present[i];
        if (name.isEmpty()) continue;
        const QString path = dataDir + '/' + name;
        auto lines = formats::readLines(path);
        if (!lines) continue;
        // A page shorter than two lines gets the body line added instead of failing the start.
        while (lines->size() < 2)
            lines->append(QByteArray());
        (*lines)[1] = bodyTag;
        formats::writeLines(path, *lines);
    }
    for (const char* page : {"Data/chat.html", "Data/msg.html"}) {
        const QString path = AppPaths::pathIn(appDir, page);
        // A page still missing at this point gets a fixed background colour instead of the skin's.
        if (!QFileInfo::exists(path))
            formats::writeLines(path, {"<HTML><BODY bgcolor=\"#FEFFDF\" topmargin=\"0\">"});
    }
}

} // namespace korvex::session
