/*
 * Turns the server's command line into an Options value and overrides on a ServerConfig. Qt's
 * parser checks the syntax first. Help, stray positional arguments and a missing --data each stop
 * parsing with text for the user. The INI file named by --config is then loaded into the config.
 * Only after that are --listen and the three port flags written over it, so the command line wins
 * over the file.
 */
#include "Options.h"

#include "Config.h"

#include <QCommandLineParser>

namespace korvex::server {

// Writes through message on every failure without a null check, so the caller must always pass a
// valid pointer. Options fields are filled only once the syntax checks have passed.
bool parseOptions(const QStringList& arguments, Options& options, ServerConfig& config, QString* message) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Korvex reference server"));
    p.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder for the database (created if missing)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("ADDRESS"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Command port; 0 picks a free one."),
                                  QStringLiteral("N"));
    const QCommandLineOption soundPort(QStringLiteral("sound-port"), QStringLiteral("Sound port (room voice); 0 picks a free one."),
                                       QStringLiteral("N"));
    const QCommandLineOption videoPort(QStringLiteral("video-port"), QStringLiteral("Video port (room cams); 0 picks a free one."),
                                       QStringLiteral("N"));
    const QCommandLineOption configFile(QStringLiteral("config"), QStringLiteral("INI configuration file."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Create demo accounts on first start."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log every command (passwords hidden)."));
    p.addOptions({data, listen, port, soundPort, videoPort, configFile, demo, verbose});
    // A parse failure such as an unknown flag or a value-taking option given no value returns the
    // parser's error followed by the full help text.
    if (!p.parse(arguments)) {
        *message = p.errorText() + '\n' + p.helpText();
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        *message = p.helpText();
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument %1\n").arg(p.positionalArguments().first()) + p.helpText();
        return false;
    }
    if (!p.isSet(data)) {
        *message = QStringLiteral("--data DIR is required\n") + p.helpText();
        return false;
    }
    options.dataDir = p.value(data);
    options.configFile = p.value(configFile);
    options.demo = p.isSet(demo);
    options.verbose = p.isSet(verbose);
    // An unset --config yields an empty value, so no file is read and config keeps whatever the
    // caller put in it.
    if (!options.configFile.isEmpty()) {
        QString error;
        if (!loadConfig(options.configFile, config, &error)) {
            *message = error;
            return false;
        }
    }
    if (p.isSet(listen)) config.listenAddress = p.value(listen);
    // Maps each port option to its config field so that one loop validates all three.
    const std::pair<const QCommandLineOption*, int*> ports[] = {
        {&port, &config.port}, {&soundPort, &config.soundPort}, {&videoPort, &config.videoPort}};
    for (const auto& [option, target] : ports) {
        if (!p.isSet(*option)) continue;
        bool ok = false;
        const int value = p.value(*option).toInt(&ok);
        // Accepts 0 to 65535, where 0 asks for a free port. For example, "--sound-port 70000" or
        // "--port abc" fails and names the option with its first name, such as "sound-port".
        if (!ok || value < 0 || value > 65535) {
            *message = QStringLiteral("--%1 needs a port number from 0 to 65535").arg(option->names().first());
            return false;
        }
        *target = value;
    }
    return true;
}

} // namespace korvex::server
