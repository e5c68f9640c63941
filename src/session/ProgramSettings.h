#pragma once

#include "formats/SkinFile.h"
#include "net/Version.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvex::session {

// A push-to-talk input the user may choose: its value in korvex.ini and the text the settings show.
struct PushToTalkChoice {
    const char* value;
    const char* label;
};
// Ctrl, the function keys F1 to F12 and the three mouse buttons that are not needed for clicking.
const QList<PushToTalkChoice>& pushToTalkChoices();

// The program's settings and files: the program folder, korvex.ini and the option files of Data (addr.dat,
// opt.dat, font.dat, EchoPreset.dat), the fonts, the language texts, the skin, the page files and the option
// to start at login.
class ProgramSettings {
public:
    ProgramSettings();

    // Makes the folders and reads (or first writes) the files, in the order the program relies on.
    void start();
    // Empties Data/Temp.
    void cleanUp();

    QString appDir;
    QByteArray clientVersion = net::kProgramVersion;
    QByteArray macAddress;
    QByteArray webHost;
    QByteArray chatHost;
    int chatPort = 0;
    QByteArray echoPresetName;
    QByteArray editColorHtml;
    QByteArray mailDomain = "korvex.chat";
    // ---- the service's mail server ([Mail] of korvex.ini)
    enum class MailSecurity { StartTls, ImplicitTls };
    QByteArray mailHost; // empty: the command server's host
    int pop3Port = 110, smtpPort = 25;
    MailSecurity mailSecurity = MailSecurity::StartTls;
    QByteArray effectiveMailHost() const { return mailHost.isEmpty() ? commandHost() : mailHost; }
    void readMailOptions();
    void writeMailOptions();
    QStringList arguments; // command line, program name first
    QString executablePath;
    // The host the command connection goes to: the chat host, else the web host.
    QByteArray commandHost() const;
    // The first parameter "EXTRABUFFER=ms": added to every codec's prebuffer time.
    int extraBufferMs() const;

    // ---- configuration and language
    QByteArray language;
    int fontCharset = 0;
    QByteArray fontName;
    int labelFontSize = 0, buttonFontSize = 0, editFontSize = 0, titleFontSize = 0;
    QList<QByteArray> messages; // 1024 entries
    QByteArray lang(int n) const { return n >= 0 && n < messages.size() ? messages[n] : QByteArray(); }
    bool autoLoginOption = true;
    bool savePassword = false, highSpeed = false;
    bool startAtLogin = true;
    // "StartWithWindows" is not in the INI file yet: the user has not chosen, the program does not start
    // itself.
    bool startAtLoginUndecided = false;
    formats::SkinSettings skin;
    // The room window's push-to-talk input: one of pushToTalkChoices()' values (CONFIG "PushToTalkKey").
    QByteArray pushToTalkKey = kDefaultPushToTalkKey;
    static inline const QByteArray kDefaultPushToTalkKey = QByteArrayLiteral("Ctrl");
    // Room voice: packets of about 40 ms (CONFIG "VoicePackets" "LowLatency"), or the classic 1,250/625 bytes
    // ("Classic") for a server that limits frame rates; noise suppression and automatic gain of the
    // microphone (CONFIG "CleanVoice").
    bool lowLatencyVoice = true;
    bool cleanVoice = true;

    QByteArray detectLanguage(const QString& localeLanguageName = {}) const;
    void loadLanguage(const QByteArray& name);
    void saveFontConfig();
    void writeOptLine(int index, const QByteArray& text);
    void readOptAndFont();
    void readStartOptions();
    void writeStartOptions();
    void writeStartAtLoginOption();
    void writePushToTalkKey();
    void writeVoiceOptions();
    void applyStartAtLogin();
    QString iniPath() const;
    void writePageFiles();
    QByteArray pcId() const;
};

} // namespace korvex::session
