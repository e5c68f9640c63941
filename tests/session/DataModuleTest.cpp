/*
 * Tests of the data module through the SessionTest fixture. Each test writes the files the module
 * reads under the fixture's home folder, then starts the module with StartDataModule, which takes
 * the text of addr.dat. It then checks the fields the module loaded, the files it wrote and the
 * texts the scripted dialog service collected. The last tests feed encoded frames to
 * MainClientRead and move time with Advance. They check that dialogs raised by a frame appear only
 * once the event loop runs, and that a forced log-off ends the program through the fixture's close
 * counter.
 */
#include "SessionFixture.h"
#include "formats/IniFile.h"
#include "net/Command.h"
#include "net/Envelope.h"
#include "net/TBBClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace korvex;

TEST_F(SessionTest, FirstStartCreatesFoldersAndDefaultFiles) {
    // The address text holds the web host, the chat host and the port on CRLF-separated lines, as
    // the checks on WebHost, ChatHost and ChatPort below show.
    StartDataModule("korvex.example\r\nchat.korvex.example\r\n7000\r\n");
    for (const char* folder :
         {"Data", "WebPages/Images", "Favorites", "Data/Sound", "Data/History", "Data/Lang"})
        EXPECT_TRUE(QFileInfo(home.filePath(folder)).isDir()) << folder;
    // The default opt.dat has only two lines, and OptionLinesAndShortFiles shows that a short file
    // turns HighSpeed on, so the false below relies on this run having created the file.
    EXPECT_EQ(ReadAppFile("Data/opt.dat"), "\r\n1\r\n");
    EXPECT_FALSE(dm->HighSpeed); // stays off in the run that created opt.dat
    EXPECT_EQ(ReadAppFile("Data/font.dat"), "english\r\n1\r\nTahoma\r\n8\r\n8\r\n8\r\n10\r\n");
    const QByteArray skin = ReadAppFile("Data/def.skn");
    // The default skin is a fixed 260-byte block; only offsets 56 to 60 are checked here.
    ASSERT_EQ(skin.size(), 260);
    EXPECT_EQ(skin[56], 2);
    EXPECT_EQ(skin.mid(57, 4), QByteArray(4, '\1'));
    EXPECT_EQ(ReadAppFile("Data/msg.html"), "<HTML><BODY bgcolor=\"#FFFFF0\" topmargin=\"0\">\r\n");
    EXPECT_EQ(ReadAppFile("Data/chat.html"), ReadAppFile("Data/msg.html"));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("Data/user.dbf")));
    formats::IniFile ini(home.filePath("korvex.ini"));
    EXPECT_TRUE(ini.ReadBool("CONFIG", "StartWithWindows", false));
    EXPECT_TRUE(ini.ReadBool("Config", "AutoLogin", false)); // written back with the default on
    EXPECT_TRUE(QFileInfo::exists(home.filePath("autostart/korvex.desktop")));
    EXPECT_EQ(dm->WebHost, "korvex.example");
    EXPECT_EQ(dm->ChatHost, "chat.korvex.example");
    EXPECT_EQ(dm->ChatPort, 7000);
    EXPECT_EQ(dm->EchoPresetName, "Reverb.Distance Echo");
    EXPECT_EQ(dm->Lang(17),
              "Not a valid nickname: 4 to 26 characters, only letters, digits, \"_\", \"-\" and \".\".");
    // A complete first start raises no dialog, unlike AddressFileVariants, where a missing
    // addr.dat is reported.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SessionTest, AddressFileVariants) {
    // Calling DataModuleCreate with no address text written makes the module report the missing
    // file through the dialog service.
    dm->DataModuleCreate(); // no addr.dat
    EXPECT_EQ(dialogs.Texts(), QStringList{"Please Create file \"addr.dat\""});

    // An empty second line leaves ChatHost empty instead of stopping the start.
    StartDataModule("web.example\r\n\r\n5000\r\n");
    EXPECT_EQ(dm->WebHost, "web.example");
    EXPECT_TRUE(dm->ChatHost.isEmpty());
    EXPECT_EQ(dm->ChatPort, 5000);

    // 12345678901 is larger than a 32-bit int holds, and the module leaves ChatPort at 0.
    StartDataModule("w\r\nc\r\n12345678901\r\n");
    EXPECT_EQ(dm->ChatPort, 0);
}

TEST_F(SessionTest, ExistingFilesAreFoundWhateverTheCaseOfTheirNames) {
    // Renaming the folder to lowercase checks that the module reuses a folder whose name differs
    // only in case.
    QDir().rename(home.filePath("Data"), home.filePath("data"));
    WriteAppFile("data/OPT.DAT", "\r\n1\r\n0\r\n");
    // After the first line come FontCharset, FontName and then the label, button, edit and title
    // sizes, in that order; here the charset line "x" is not a number.
    WriteAppFile("data/Font.Dat", "english\r\nx\r\nArial\r\n9\r\n10\r\n11\r\n12\r\n");
    StartDataModule("w\r\nc\r\n1\r\n");
    EXPECT_FALSE(dm->HighSpeed);
    EXPECT_EQ(dm->FontCharset, 1); // not a number: the default
    EXPECT_EQ(dm->FontName, "Arial");
    EXPECT_EQ(dm->LabelFontSize, 9);
    EXPECT_EQ(dm->ButtonFontSize, 10);
    EXPECT_EQ(dm->EditFontSize, 11);
    EXPECT_EQ(dm->TitleFontSize, 12);
    // One data folder, spelled as found; no second "Data" beside it, no fresh opt.dat.
    EXPECT_EQ(QDir(home.path()).entryList({"data"}, QDir::Dirs), QStringList{"data"});
    // No lowercase opt.dat is written because OPT.DAT was found, while user.dbf, which was absent,
    // is created inside the renamed folder.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("data/opt.dat")));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("data/user.dbf")));
}

TEST_F(SessionTest, OptionLinesAndShortFiles) {
    WriteAppFile("Data/opt.dat", "x\r\n");
    StartDataModule("w\r\nc\r\n1\r\n");
    EXPECT_TRUE(dm->HighSpeed); // fewer than three lines
    // Index 2 is the third line, so the missing second line is padded as empty: "x", "", "0".
    dm->WriteOptLine(2, "0");
    EXPECT_EQ(ReadAppFile("Data/opt.dat"), "x\r\n\r\n0\r\n");
}

TEST_F(SessionTest, LanguageFiles) {
    StartDataModule("w\r\nc\r\n1\r\n");
    WriteAppFile("Data/Lang/tiny.txt", "zero\r\none\r\ntwo\r\n");
    // Language names match regardless of case: "TINY" loads tiny.txt.
    dm->LoadLanguage("TINY");
    EXPECT_EQ(dm->Lang(0), "zero");
    EXPECT_EQ(dm->Lang(2), "two");
    EXPECT_EQ(dm->Lang(3), "");
    EXPECT_EQ(dm->Lang(17), ""); // cleared before loading

    QByteArray big;
    for (int i = 0; i < 1100; ++i)
        big += "line" + QByteArray::number(i) + "\r\n";
    WriteAppFile("Data/Lang/big.txt", big);
    // The 1100-line file is cut to 1024 entries, indexes 0 to 1023.
    dm->LoadLanguage("big");
    EXPECT_EQ(dm->Messages.size(), 1024);
    EXPECT_EQ(dm->Lang(1023), "line1023");

    dm->Language = "big";
    // A missing file resets Language to english.
    dm->LoadLanguage("missing");
    EXPECT_EQ(dm->Language, "english");
    EXPECT_EQ(dm->Lang(5), "line5"); // the table keeps its entries
    dm->LoadLanguage("../../etc/passwd");
    EXPECT_EQ(dm->Lang(5), "line5");

    // With no matching file the result is english, both for German and for the English locale
    // name.
    EXPECT_EQ(dm->DetectLanguage("German"), "english");
    EXPECT_EQ(dm->DetectLanguage("English (United States)"), "english");
    WriteAppFile("Data/Lang/arabic.txt", "x");
    EXPECT_EQ(dm->DetectLanguage("Arabic"), "arabic");
}

TEST_F(SessionTest, PageFilesTakeTheEditColour) {
    WriteAppFile("Data/smile.html", "<HTML>\r\n<BODY>\r\nsmileys\r\n");
    WriteAppFile("Data/3.html", "<HTML>"); // a single line must not stop the start
    // Bytes 20 to 22 of the skin become the edit colour: 0x10 0x20 0x30 gives "#102030", written
    // into each page's BODY line.
    WriteAppFile("Data/def.skn", QByteArray(20, '\0') + QByteArray("\x10\x20\x30\x00", 4));
    StartDataModule("w\r\nc\r\n1\r\n");
    EXPECT_EQ(dm->EditColorHtml, "#102030");
    EXPECT_EQ(ReadAppFile("Data/smile.html"),
              "<HTML>\r\n<BODY bgcolor=\"#102030\" topmargin=\"0\">\r\nsmileys\r\n");
    EXPECT_EQ(ReadAppFile("Data/3.html"), "<HTML>\r\n<BODY bgcolor=\"#102030\" topmargin=\"0\">\r\n");
}

TEST_F(SessionTest, CountryTableFromTheShippedFile) {
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/country.dat", home.filePath("Data/country.dat"));
    StartDataModule("w\r\nc\r\n1\r\n");
    EXPECT_GT(dm->CountryTable.RecordCount(), 200);
    // Find returns a negative row when no name matches, so the ASSERT stops the test before
    // ValueAt.
    const int row = dm->CountryTable.Find("name", "germany", Qt::CaseInsensitive);
    ASSERT_GE(row, 0);
    EXPECT_EQ(dm->CountryTable.ValueAt(row, "N"), "276");
}

TEST_F(SessionTest, SavedAccounts) {
    StartDataModule("w\r\nc\r\n1\r\n");
    dm->SaveAccount("Alice", "secret1", "Alice@Korvex.Chat");
    // Names match trimmed and without case, so this call updates Alice's entry. The stored name
    // and email keep the first call's values, the email in lowercase, while the password changes.
    dm->SaveAccount(" alice ", "changed", "other@x");
    // An account with an empty password is still saved, giving two accounts.
    dm->SaveAccount("bob", "", "bob@korvex.chat");
    const auto accounts = dm->Accounts();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].name, "Alice");
    EXPECT_EQ(accounts[0].pass, "changed");
    EXPECT_EQ(accounts[0].email, "alice@korvex.chat");
    EXPECT_TRUE(dm->FindAccount("Alice"));
    EXPECT_FALSE(dm->FindAccount("alice")); // the logon window looks up exactly
}

TEST_F(SessionTest, CodecTableAndExtraBuffer) {
    // Each line is "codec,size". An unreadable size gives 4096, a line with no comma gives 0, and
    // an unlisted codec gets 2500.
    dm->LoadCodecInfo("gsm2,3000\r\nspeex_wb,oops\r\nPLAIN");
    EXPECT_EQ(dm->GetCodecBufferSize("GSM2"), 3000);
    EXPECT_EQ(dm->GetCodecBufferSize("Speex_WB"), 4096);
    EXPECT_EQ(dm->GetCodecBufferSize("PLAIN"), 0);
    EXPECT_EQ(dm->GetCodecBufferSize("UNKNOWN"), 2500);
    // An "extrabuffer" argument, matched without case, adds to the default: 2500 + 500 = 3000; a
    // non-number adds nothing.
    dm->Arguments = {"korvex", "extrabuffer=500"};
    EXPECT_EQ(dm->GetCodecBufferSize("UNKNOWN"), 3000);
    dm->Arguments = {"korvex", "EXTRABUFFER=x"};
    EXPECT_EQ(dm->GetCodecBufferSize("UNKNOWN"), 2500);
}

TEST_F(SessionTest, MessagesRaisedByAFrameAreShownAfterIt) {
    StartDataModule("w\r\nc\r\n1\r\n");
    const QByteArray text = net::MakeCommand("TechMsg", {"first"}) + net::MakeCommand("Unknown", {"x"}) +
                            net::MakeCommand("RCurrentVersion", {"3", "26"});
    dm->MainClientRead(net::EncodeCommandRaw(text));
    // Nothing is shown while the frame is read; the boxes appear only when the event loop runs,
    // and the unknown command adds none.
    EXPECT_TRUE(dialogs.shown.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.Texts(), (QStringList{"first", "Current Version: 3,26"}));
}

TEST_F(SessionTest, ForcedLogOffEndsThroughQuit) {
    StartDataModule("w\r\nc\r\n1\r\n");
    // AlreadyLogin shows its notice first, and the program closes one simulated second later.
    dm->MainClientRead(net::EncodeCommandRaw(net::MakeCommand("AlreadyLogin")));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.Texts(),
              QStringList{"You have been logged off as you have logged in from another location"});
    EXPECT_EQ(closed, 0);
    Advance(1000);
    EXPECT_EQ(closed, 1);

    // With the reconnect timer armed and one room listed, CloseUser must disarm the timer and
    // close the window named in ChatFormTable.
    dm->CheckConnectTimer->SetEnabled(true);
    dm->ChatFormTable.Append({{"FormName", "chat7"}, {"Name", "Lobby"}});
    QByteArray closedRoom;
    dm->CloseRoomWindow = [&](const QByteArray& form) { closedRoom = form; };
    dm->MainClientRead(net::EncodeCommandRaw(net::MakeCommand("CloseUser", {"Closed by the administrator"})));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dm->CheckConnectTimer->Enabled());
    EXPECT_EQ(closedRoom, "chat7");
    EXPECT_EQ(dialogs.Texts().last(), "Closed by the administrator");
    Advance(1000);
    EXPECT_EQ(closed, 2);
}

// A user who takes half a minute to read each box before closing it.
class SlowReader : public session::ScriptedDialogs {
public:
    std::function<void()> whileShown;
    bool Ask(session::DialogKind kind, const QString& text) override {
        // Runs while the box is open, before the scripted answer is returned.
        if (whileShown) whileShown();
        return ScriptedDialogs::Ask(kind, text);
    }
};

// The notice of a forced log-off used to vanish with the program a second after it appeared; and while it
// stays, the reconnection must not log on again (that would throw the new session out in turn).
TEST_F(SessionTest, ForcedLogOffNoticeStaysUntilClosed) {
    StartDataModule("w\r\nc\r\n1\r\n");
    SlowReader reader;
    session::InstallDialogService(&reader);
    const QByteArray commands[] = {net::MakeCommand("AlreadyLogin"),
                                   net::MakeCommand("CloseUser", {"Closed by the administrator"})};
    for (const QByteArray& command : commands) {
        SCOPED_TRACE(command.toStdString());
        closed = 0;
        // Resets the state the previous command left, so each command starts as after a logon.
        dm->SessionEnded = false;
        dm->LoggedIn = true;
        dm->CheckConnectTimer->SetEnabled(true); // as after a logon
        int closedWhileShown = -1;
        bool reconnectArmedWhileShown = true;
        // Thirty seconds pass while the box is open: the program must not close, and the reconnect
        // timer must already be off.
        reader.whileShown = [&] {
            Advance(30000);
            closedWhileShown = closed;
            reconnectArmedWhileShown = dm->CheckConnectTimer->Enabled();
        };
        dm->MainClientRead(net::EncodeCommandRaw(command));
        QCoreApplication::processEvents();
        ASSERT_EQ(reader.shown.size(), 1);
        EXPECT_EQ(closedWhileShown, 0);
        EXPECT_FALSE(reconnectArmedWhileShown);
        EXPECT_EQ(closed, 0);
        Advance(1000);
        EXPECT_EQ(closed, 1);
        reader.shown.clear();
    }
    // Restores the fixture's service before reader goes out of scope.
    session::InstallDialogService(&dialogs);
}
