/*
 * Tests the client session context built by SessionFixture. The areas covered are first-start
 * folders and files, address, option, font, language, page and skin files, saved accounts with a
 * password keyring, and codec buffer sizes. They also cover how commands fed through
 * connection.onFrame turn into dialogs, program exit and reconnection state. Most tests begin with
 * startContext and the three CRLF lines of the address file: web host, chat host and chat port.
 * Dialog texts are recorded by a scripted dialog service, and closed counts how often the program
 * has ended.
 */
#include "SessionFixture.h"
#include "formats/IniFile.h"
#include "net/Command.h"
#include "net/Envelope.h"
#include "net/FramedConnection.h"
#include "session/PasswordKeyring.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace korvex;

TEST_F(SessionTest, FirstStartCreatesFoldersAndDefaultFiles) {
    // The three lines become webHost, chatHost and chatPort, as the assertions at the end read
    // them.
    startContext("korvex.example\r\nchat.korvex.example\r\n7000\r\n");
    for (const char* folder :
         {"Data", "WebPages/Images", "Favorites", "Data/Sound", "Data/History", "Data/Lang"})
        EXPECT_TRUE(QFileInfo(home.filePath(folder)).isDir()) << folder;
    EXPECT_EQ(readAppFile("Data/opt.dat"), "\r\n1\r\n");
    EXPECT_FALSE(ctx->settings.highSpeed); // stays off in the run that created opt.dat
    EXPECT_EQ(readAppFile("Data/font.dat"), "english\r\n1\r\nTahoma\r\n8\r\n8\r\n8\r\n10\r\n");
    const QByteArray skin = readAppFile("Data/def.skn");
    ASSERT_EQ(skin.size(), 260);
    EXPECT_EQ(skin[56], 2);
    EXPECT_EQ(skin.mid(57, 4), QByteArray(4, '\1'));
    EXPECT_EQ(readAppFile("Data/msg.html"), "<HTML><BODY bgcolor=\"#FFFFF0\" topmargin=\"0\">\r\n");
    EXPECT_EQ(readAppFile("Data/chat.html"), readAppFile("Data/msg.html"));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("Data/user.dbf")));
    // The ini file is read back from disk, so these checks see what was written, not only what the
    // settings hold.
    formats::IniFile ini(home.filePath("korvex.ini"));
    // Starting at login waits for the user's choice: neither the option nor the autostart entry is written.
    EXPECT_FALSE(ini.valueExists("CONFIG", "StartWithWindows"));
    EXPECT_TRUE(ctx->settings.startAtLoginUndecided);
    EXPECT_TRUE(ini.readBool("Config", "AutoLogin", false)); // written back with the default on
    EXPECT_FALSE(QFileInfo::exists(home.filePath("autostart/korvex.desktop")));
    EXPECT_EQ(ctx->settings.webHost, "korvex.example");
    EXPECT_EQ(ctx->settings.chatHost, "chat.korvex.example");
    EXPECT_EQ(ctx->settings.chatPort, 7000);
    EXPECT_EQ(ctx->settings.echoPresetName, "Reverb.Distance Echo");
    EXPECT_EQ(ctx->settings.lang(17),
              "Not a valid nickname: 4 to 26 characters, only letters, digits, \"_\", \"-\" and \".\".");
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A keyring that is there but refuses (locked, the user said no): the password stays in the accounts file
// as without a keyring, never lost; one that is not there is not used at all.
class RefusingKeyring : public session::PasswordKeyring {
public:
    // present drives available(); stores counts store calls, each of which reports failure.
    bool present = true;
    int stores = 0;
    bool available() const override { return present; }
    void store(const QByteArray&, const QByteArray&, std::function<void(bool)> done) override {
        ++stores;
        // The refusal is queued, so save() returns before it is known and the event loop must run
        // to deliver it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done] { done(false); }, Qt::QueuedConnection);
    }
    // Fetching answers immediately with an empty password.
    void fetch(const QByteArray&, std::function<void(QByteArray)> done) override { done({}); }
    void erase(const QByteArray&) override {}
};

TEST_F(SessionTest, PasswordStaysInTheFileWhenTheKeyringRefusesOrIsAbsent) {
    startContext("w\r\nc\r\n1\r\n");
    auto keyring = std::make_shared<RefusingKeyring>();
    ctx->accounts.keyring = keyring;
    ctx->accounts.save("alice", "secret1", "alice@korvex.chat");
    EXPECT_EQ(ctx->accounts.find("alice")->pass, ""); // kept out of the file while the keyring is asked
    // Polls until the queued refusal has put the password back into the accounts entry.
    ASSERT_TRUE(waitFor([&] { return ctx->accounts.find("alice")->pass == "secret1"; }));
    EXPECT_EQ(keyring->stores, 1);

    keyring->present = false;
    // With no keyring present the password is written straight to the file and store() is not
    // called, so stores stays 1.
    ctx->accounts.save("bob", "hunter22", "bob@korvex.chat");
    EXPECT_EQ(ctx->accounts.find("bob")->pass, "hunter22");
    EXPECT_EQ(keyring->stores, 1);
    QByteArray fetched;
    // The callback runs before fetchPassword returns, as the check right after it shows, and the
    // password comes from the file.
    ctx->accounts.fetchPassword("bob", [&](const QByteArray& p) { fetched = p; });
    EXPECT_EQ(fetched, "hunter22");
}

TEST_F(SessionTest, AddressFileVariants) {
    // Starting without writing any address file shows one dialog and sets no settings.
    ctx->start(); // no addr.dat
    EXPECT_EQ(dialogs.texts(), QStringList{"Please Create file \"addr.dat\""});

    // An empty second line gives an empty chatHost rather than a default.
    startContext("web.example\r\n\r\n5000\r\n");
    EXPECT_EQ(ctx->settings.webHost, "web.example");
    EXPECT_TRUE(ctx->settings.chatHost.isEmpty());
    EXPECT_EQ(ctx->settings.chatPort, 5000);

    // An 11-digit port, too large for a port number, ends up as 0.
    startContext("w\r\nc\r\n12345678901\r\n");
    EXPECT_EQ(ctx->settings.chatPort, 0);
}

TEST_F(SessionTest, ExistingFilesAreFoundWhateverTheCaseOfTheirNames) {
    // Lower-case "data" has to be found as the data folder instead of a new "Data" being created.
    QDir().rename(home.filePath("Data"), home.filePath("data"));
    // A third line of "0" turns highSpeed off; with fewer lines it is on, as the option-lines test
    // shows.
    writeAppFile("data/OPT.DAT", "\r\n1\r\n0\r\n");
    writeAppFile("data/Font.Dat", "english\r\nx\r\nArial\r\n9\r\n10\r\n11\r\n12\r\n");
    startContext("w\r\nc\r\n1\r\n");
    EXPECT_FALSE(ctx->settings.highSpeed);
    EXPECT_EQ(ctx->settings.fontCharset, 1); // not a number: the default
    EXPECT_EQ(ctx->settings.fontName, "Arial");
    EXPECT_EQ(ctx->settings.labelFontSize, 9);
    EXPECT_EQ(ctx->settings.buttonFontSize, 10);
    EXPECT_EQ(ctx->settings.editFontSize, 11);
    EXPECT_EQ(ctx->settings.titleFontSize, 12);
    // One data folder, spelled as found; no second "Data" beside it, no fresh opt.dat.
    EXPECT_EQ(QDir(home.path()).entryList({"data"}, QDir::Dirs), QStringList{"data"});
    EXPECT_FALSE(QFileInfo::exists(home.filePath("data/opt.dat")));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("data/user.dbf")));
}

TEST_F(SessionTest, OptionLinesAndShortFiles) {
    writeAppFile("Data/opt.dat", "x\r\n");
    startContext("w\r\nc\r\n1\r\n");
    EXPECT_TRUE(ctx->settings.highSpeed); // fewer than three lines
    // Index 2 is the third line; the missing second line is padded with an empty one so "x" keeps
    // its place.
    ctx->settings.writeOptLine(2, "0");
    EXPECT_EQ(readAppFile("Data/opt.dat"), "x\r\n\r\n0\r\n");
}

TEST_F(SessionTest, LanguageFiles) {
    startContext("w\r\nc\r\n1\r\n");
    writeAppFile("Data/Lang/tiny.txt", "zero\r\none\r\ntwo\r\n");
    // The upper-case name still finds tiny.txt.
    ctx->settings.loadLanguage("TINY");
    EXPECT_EQ(ctx->settings.lang(0), "zero");
    EXPECT_EQ(ctx->settings.lang(2), "two");
    // An index past the end of the file reads as an empty string.
    EXPECT_EQ(ctx->settings.lang(3), "");
    EXPECT_EQ(ctx->settings.lang(17), ""); // cleared before loading

    QByteArray big;
    for (int i = 0; i < 1100; ++i)
        big += "line" + QByteArray::number(i) + "\r\n";
    writeAppFile("Data/Lang/big.txt", big);
    ctx->settings.loadLanguage("big");
    // Of 1100 lines only the first 1024 are kept, so index 1023 is the last entry.
    EXPECT_EQ(ctx->settings.messages.size(), 1024);
    EXPECT_EQ(ctx->settings.lang(1023), "line1023");

    ctx->settings.language = "big";
    // A missing file resets the language name to "english" but leaves the loaded messages in
    // place.
    ctx->settings.loadLanguage("missing");
    EXPECT_EQ(ctx->settings.language, "english");
    EXPECT_EQ(ctx->settings.lang(5), "line5"); // the table keeps its entries
    // A name with parent-folder parts loads nothing, and the table stays as it was.
    ctx->settings.loadLanguage("../../etc/passwd");
    EXPECT_EQ(ctx->settings.lang(5), "line5");

    // A language with no file in Data/Lang, or English in any form, yields "english"; Arabic is
    // picked once arabic.txt exists, whatever it contains.
    EXPECT_EQ(ctx->settings.detectLanguage("German"), "english");
    EXPECT_EQ(ctx->settings.detectLanguage("English (United States)"), "english");
    writeAppFile("Data/Lang/arabic.txt", "x");
    EXPECT_EQ(ctx->settings.detectLanguage("Arabic"), "arabic");
}

TEST_F(SessionTest, PageFilesTakeTheEditColour) {
    writeAppFile("Data/smile.html", "<HTML>\r\n<BODY>\r\nsmileys\r\n");
    writeAppFile("Data/3.html", "<HTML>"); // a single line must not stop the start
    // Bytes 20 to 22 of the skin, 0x10 0x20 0x30, give the edit colour #102030 traced below.
    writeAppFile("Data/def.skn", QByteArray(20, '\0') + QByteArray("\x10\x20\x30\x00", 4));
    startContext("w\r\nc\r\n1\r\n");
    EXPECT_EQ(ctx->settings.editColorHtml, "#102030");
    // Only the second line is replaced by the body tag with that colour; the other lines are kept.
    EXPECT_EQ(readAppFile("Data/smile.html"),
              "<HTML>\r\n<BODY bgcolor=\"#102030\" topmargin=\"0\">\r\nsmileys\r\n");
    // A one-line page gains the body line instead of being skipped.
    EXPECT_EQ(readAppFile("Data/3.html"), "<HTML>\r\n<BODY bgcolor=\"#102030\" topmargin=\"0\">\r\n");
}

TEST_F(SessionTest, CountryTableFromTheShippedFile) {
    // The shipped country table is copied in from the source tree's data folder before the start.
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/country.dat", home.filePath("Data/country.dat"));
    startContext("w\r\nc\r\n1\r\n");
    EXPECT_GT(ctx->countryTable.recordCount(), 200);
    const int row = ctx->countryTable.find("name", "germany", Qt::CaseInsensitive);
    ASSERT_GE(row, 0);
    EXPECT_EQ(ctx->countryTable.valueAt(row, "N"), "276");
}

TEST_F(SessionTest, SavedAccounts) {
    startContext("w\r\nc\r\n1\r\n");
    ctx->accounts.save("Alice", "secret1", "Alice@Korvex.Chat");
    // The leading and trailing spaces and the case differ, yet this matches "Alice": the password
    // is replaced, while the name and the lower-cased email of the first save stay.
    ctx->accounts.save(" alice ", "changed", "other@x");
    // An empty password still makes an entry, so the list holds Alice and bob.
    ctx->accounts.save("bob", "", "bob@korvex.chat");
    const auto accounts = ctx->accounts.list();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].name, "Alice");
    EXPECT_EQ(accounts[0].pass, "changed");
    EXPECT_EQ(accounts[0].email, "alice@korvex.chat");
    EXPECT_TRUE(ctx->accounts.find("Alice"));
    EXPECT_FALSE(ctx->accounts.find("alice")); // the logon window looks up exactly
}

TEST_F(SessionTest, CodecTableAndExtraBuffer) {
    // Each line is a codec name and a size. A size that is not a number gives 4096, and a line
    // without a comma gives 0; lookups ignore case.
    ctx->state.loadCodecInfo("gsm2,3000\r\nspeex_wb,oops\r\nPLAIN");
    EXPECT_EQ(ctx->codecBufferSize("GSM2"), 3000);
    EXPECT_EQ(ctx->codecBufferSize("Speex_WB"), 4096);
    EXPECT_EQ(ctx->codecBufferSize("PLAIN"), 0);
    // A codec absent from the table gets 2500.
    EXPECT_EQ(ctx->codecBufferSize("UNKNOWN"), 2500);
    ctx->settings.arguments = {"korvex", "extrabuffer=500"};
    // An extrabuffer argument adds its value to that default: 2500 + 500 = 3000.
    EXPECT_EQ(ctx->codecBufferSize("UNKNOWN"), 3000);
    ctx->settings.arguments = {"korvex", "EXTRABUFFER=x"};
    // The key matches in any case, but a non-numeric value adds nothing.
    EXPECT_EQ(ctx->codecBufferSize("UNKNOWN"), 2500);
}

TEST_F(SessionTest, MessagesRaisedByAFrameAreShownAfterIt) {
    startContext("w\r\nc\r\n1\r\n");
    const QByteArray text = net::makeCommand("TechMsg", {"first"}) + net::makeCommand("Unknown", {"x"}) +
                            net::makeCommand("RCurrentVersion", {"3", "26"});
    // Three commands in one frame: the unknown one is skipped, and the other two each raise a box.
    ctx->connection.onFrame(net::encodeCommandRaw(text));
    // No box is shown while the frame is being handled; they wait for the event loop.
    EXPECT_TRUE(dialogs.shown.isEmpty());
    QCoreApplication::processEvents();
    // RCurrentVersion's two fields are shown joined by a comma.
    EXPECT_EQ(dialogs.texts(), (QStringList{"first", "Current Version: 3,26"}));
}

TEST_F(SessionTest, ForcedLogOffEndsThroughQuit) {
    startContext("w\r\nc\r\n1\r\n");
    // AlreadyLogin shows its notice and then ends the program 1000 ms later; no earlier end is
    // counted.
    ctx->connection.onFrame(net::encodeCommandRaw(net::makeCommand("AlreadyLogin")));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.texts(),
              QStringList{"You have been logged off as you have logged in from another location"});
    EXPECT_EQ(closed, 0);
    advance(1000);
    EXPECT_EQ(closed, 1);

    // The timer is armed first, so the check below shows that CloseUser disarms it.
    ctx->connection.reconnectTimer->setEnabled(true);
    OneRoomWindow room;
    // With a room window to find, CloseUser closes it too.
    ctx->roomWindowLookup = &room;
    ctx->connection.onFrame(
        net::encodeCommandRaw(net::makeCommand("CloseUser", {"Closed by the administrator"})));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ctx->connection.reconnectTimer->enabled());
    EXPECT_TRUE(room.closed);
    EXPECT_EQ(dialogs.texts().last(), "Closed by the administrator");
    advance(1000);
    EXPECT_EQ(closed, 2);
}

// A user who takes half a minute to read each box before closing it.
class SlowReader : public session::ScriptedDialogs {
public:
    std::function<void()> whileShown;
    bool ask(session::DialogKind kind, const QString& text) override {
        // The hook runs while the box is open, before the answer is recorded, so time can pass
        // during it.
        if (whileShown) whileShown();
        return ScriptedDialogs::ask(kind, text);
    }
};

// The notice of a forced log-off used to vanish with the program a second after it appeared; and while it
// stays, the reconnection must not log on again (that would throw the new session out in turn).
TEST_F(SessionTest, ForcedLogOffNoticeStaysUntilClosed) {
    startContext("w\r\nc\r\n1\r\n");
    SlowReader reader;
    session::installDialogService(&reader);
    const QByteArray commands[] = {net::makeCommand("AlreadyLogin"),
                                   net::makeCommand("CloseUser", {"Closed by the administrator"})};
    for (const QByteArray& command : commands) {
        SCOPED_TRACE(command.toStdString());
        closed = 0;
        // State is reset per command so that each round starts as just after a logon.
        ctx->connection.sessionEnded = false;
        ctx->state.loggedIn = true;
        ctx->connection.reconnectTimer->setEnabled(true); // as after a logon
        int closedWhileShown = -1;
        bool reconnectArmedWhileShown = true;
        reader.whileShown = [&] {
            // Thirty seconds pass with the box still open, and the end count and timer are sampled
            // at that moment.
            advance(30000);
            closedWhileShown = closed;
            reconnectArmedWhileShown = ctx->connection.reconnectTimer->enabled();
        };
        ctx->connection.onFrame(net::encodeCommandRaw(command));
        QCoreApplication::processEvents();
        ASSERT_EQ(reader.shown.size(), 1);
        // Nothing ended while the box was open; the exit comes only 1000 ms after it closed.
        EXPECT_EQ(closedWhileShown, 0);
        // The reconnection timer is already off while the box is shown.
        EXPECT_FALSE(reconnectArmedWhileShown);
        EXPECT_EQ(closed, 0);
        advance(1000);
        EXPECT_EQ(closed, 1);
        reader.shown.clear();
    }
    // The fixture's dialog service is put back because reader is destroyed at the end of the test.
    session::installDialogService(&dialogs);
}

// The account type and the restrictions are read once from the logon reply; the rights that follow from the
// type (the full online list for moderators and administrators) come from that reading, and a type the
// server never sends grants nothing.
TEST_F(SessionTest, LogonReplyGivesTheAccountTypeAndRestrictions) {
    startContextForServer();
    ctx->startConnection();
    // The stub server seeing GetVersion once shows the connection is up before replies are fed in.
    ASSERT_TRUE(waitFor([&] { return server.count("GetVersion") == 1; }));
    struct Case {
        QByteArray type;
        session::AccountType expected;
        bool fullOnlineList;
        QByteArray flags;
        bool noText, noVideo, noVoice, all;
    };
    using session::AccountType;
    // In these rows the type is the fifth RLogin field and the flags the seventh; "1000" sets only
    // noText and "0001" only all, so the flag characters map in that order.
    const Case cases[] = {
        {"0", AccountType::Normal, false, "0000", false, false, false, false},
        {"1", AccountType::Paid, false, "1000", true, false, false, false},
        {"2", AccountType::Moderator, true, "0110", false, true, true, false},
        {"3", AccountType::Administrator, true, "0001", false, false, false, true},
        {"9", AccountType::Normal, false, "1111", true, true, true, true},
        {"", AccountType::Normal, false, "01", true, true, true,
         true}, // short flags leave the last ones as they were
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        // Cleared per case so that the counts below cover only this reply.
        server.received.clear();
        ctx->connection.onFrame(net::encodeCommandRaw(net::makeCommand(
            "RLogin", {"OK", "alice", "secret1", "276", c.type, "", c.flags, "#000080", "7001", "7002"})));
        // GetBList being sent marks that the logon reply has been handled.
        ASSERT_TRUE(waitFor([&] { return server.count("GetBList") == 1; }));
        EXPECT_EQ(ctx->state.accountType, c.expected);
        // GetAllOnLine is requested only for moderators and administrators, never for the unknown
        // type "9".
        EXPECT_EQ(server.count("GetAllOnLine"), c.fullOnlineList ? 1 : 0);
        const session::Restrictions& r = ctx->state.restrictions;
        EXPECT_EQ(r.noText, c.noText);
        EXPECT_EQ(r.noVideo, c.noVideo);
        EXPECT_EQ(r.noVoice, c.noVoice);
        EXPECT_EQ(r.all, c.all);
    }
}
