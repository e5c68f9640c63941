// The administrator's console: what each button sends (against a recording peer), what the answers change,
// and a ban carried out against the real reference server.
#include "../shell/ShellFixture.h"
#include "admin/Admin.h"
#include "admin/AdminConsole.h"
#include "admin/AdminConsoleWindow.h"
#include "contacts/Contacts.h"
#include "rooms/Rooms.h"
#include "support/RoomWorld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace korvex;
using admin::AdminConsole;
using admin::AdminConsoleWindow;

namespace {

// A button of the console by its text, on the given page ("Add" and "Delete" are on several).
QPushButton* buttonNamed(AdminConsoleWindow* w, const QString& text, int page = AdminConsole::UsersPage) {
    for (QPushButton* b : w->pages->widget(page)->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}
QPushButton* buttonNamed(AdminConsoleWindow& w, const QString& text, int page = AdminConsole::UsersPage) {
    return buttonNamed(&w, text, page);
}

// The console against a peer that records what it receives.
class AdminConsoleTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        startContextForServer();
        admin::installAdmin(*ctx);
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active(); }));
        ctx->connection.send("Login", {"admin", "secret1", "M", "P"});
        ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }));
    }
    void TearDown() override {
        delete admin::openedConsole();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    // The fields of the last command of that name the peer received, waiting for it.
    QList<QByteArray> last(const QByteArray& name) {
        QList<QByteArray> out;
        waitFor([&] { return server.count(name) > 0; }, 2000);
        for (const auto& c : server.received)
            if (c.name == name) {
                out.clear();
                for (int i = 1; i <= 4; ++i) out << c.field(i);
            }
        return out;
    }
};

TEST_F(AdminConsoleTest, EachButtonSendsItsCommand) {
    AdminConsoleWindow& w = admin::openConsole(*ctx);
    EXPECT_EQ(w.windowTitle(), "Admins Pack");
    EXPECT_EQ(last("GetOnLineCount").value(0), "admin");
    EXPECT_TRUE(waitFor([this] { return server.count("GetGroups") == 1; }));
    w.nameEdit->setText("bobby");
    w.yearBox->setCurrentText("2027");
    w.monthBox->setCurrentText("03");
    w.dayBox->setCurrentText("09");
    w.typeBox->setCurrentIndex(2);
    w.closeText->setText("Good night");
    struct Case {
        const char* button;
        std::function<void()> before;
        QByteArray command;
        QList<QByteArray> fields;
    };
    const Case cases[] = {
        {"Get Info", {}, "GetAInfo", {"bobby", "", "", ""}},
        {"Update user type", [&] { w.typeBox->setCurrentIndex(2); w.yearBox->setCurrentText("2027");
                                   w.monthBox->setCurrentText("03"); w.dayBox->setCurrentText("09"); },
         "SetUserType", {"bobby", "2", "20270309", ""}},
        // Any expiry list on its blank item: no date.
        {"Update user type", [&] { w.monthBox->setCurrentIndex(0); }, "SetUserType", {"bobby", "2", "", ""}},
        {"Update Red Dot", [&] { w.notAll->setChecked(true); }, "SetRDot", {"bobby", "1111", "", ""}},
        {"Update Red Dot", [&] { w.notAll->setChecked(false); w.noVideo->setChecked(true); }, "SetRDot",
         {"bobby", "0100", "", ""}},
        {"Delete from base", {}, "DelUser", {"bobby", "", "", ""}},
        {"Global Kick", {}, "KikUser", {"bobby", "", "", ""}},
        {"Close Socket", {}, "CloseUser", {"bobby", "Good night", "", ""}},
        {"Update User Color", {}, "SetUColor", {"bobby", "0", "", ""}},
        {"Send (popup)", [&] { w.messageEdit->setText("Hello all"); }, "SysMsg", {"Hello all", "0", "", ""}},
        {"Update URL", [&] { w.urlEdit->setText("http://ads.test/a.gif"); }, "SetRoomBanner",
         {"ADBANNER", "http://ads.test/a.gif", "TEST", "ADMIN"}},
    };
    for (const Case& c : cases) {
        if (c.before) c.before();
        QPushButton* b = buttonNamed(w, c.button, c.command == "SetRoomBanner" ? AdminConsole::AdvertisingPage
                                                                                : AdminConsole::UsersPage);
        ASSERT_TRUE(b) << c.button;
        const int before = server.count(c.command);
        b->click();
        ASSERT_TRUE(waitFor([&] { return server.count(c.command) > before; })) << c.button;
        EXPECT_EQ(last(c.command), c.fields) << c.button;
    }
    // The black list and announcement pages refresh when they are chosen.
    w.pages->setCurrentIndex(AdminConsole::BlackListPage);
    EXPECT_EQ(last("GetBlack").value(0), "");
    w.blackName->setText("bobby");
    w.blackIp->setText("10.0.0.7");
    w.dayBox->setCurrentText("25");
    w.monthBox->setCurrentText("12");
    w.yearBox->setCurrentText("2030");
    buttonNamed(w, "Add", AdminConsole::BlackListPage)->click();
    EXPECT_EQ(last("AddBlack"), (QList<QByteArray>{"bobby", "20301225", "10.0.0.7", ""}));
    buttonNamed(w, "Save", AdminConsole::BlackListPage)->click();
    EXPECT_EQ(last("EditBlack"), (QList<QByteArray>{"bobby", "20301225", "", ""}));
    buttonNamed(w, "Remove", AdminConsole::BlackListPage)->click();
    EXPECT_EQ(last("DelBlack").value(0), "bobby");
    EXPECT_TRUE(dialogs.texts().contains("Are you sure you want to lift the ban from bobby ?"));
    w.pages->setCurrentIndex(AdminConsole::InformationPage);
    EXPECT_EQ(last("GetInfoList").value(0), "");
    w.infoEdit->setText("Maintenance tonight");
    buttonNamed(w, "Add", AdminConsole::InformationPage)->click();
    EXPECT_EQ(last("AddInfoList").value(0), "Maintenance tonight");
    // Without the advertisement database there is no "Get URL" and no "Send Popup" to press.
    EXPECT_FALSE(w.getUrlButton->isVisibleTo(&w));
    EXPECT_FALSE(w.sendPopupButton->isVisibleTo(&w));
}

TEST_F(AdminConsoleTest, MissingInputsAreAskedForAndNothingIsSent) {
    AdminConsoleWindow& w = admin::openConsole(*ctx);
    const struct {
        const char* button;
        QString message;
    } cases[] = {
        {"Get Info", "Please enter User name"},
        {"Update User Color", "Please enter User name"},
        {"Update Red Dot", "Please enter User name"},
        {"Move", "Please Select User, Groups and Rooms name"},
        {"Send (rooms)", "Please enter Message"},
        {"Delete", "Please Select Groups or Rooms name"},
        {"Update Voice Codec", "Please select a room."},
        {"Update Group Color", "Please select a group."},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        buttonNamed(w, c.button)->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.button;
    }
    // "No" sends nothing.
    w.nameEdit->setText("bobby");
    dialogs.answers = {false};
    buttonNamed(w, "Delete from base")->click();
    EXPECT_EQ(dialogs.texts().last(), "Delete User bobby from DataBase?");
    QCoreApplication::processEvents();
    EXPECT_EQ(server.count("DelUser"), 0);
}

TEST_F(AdminConsoleTest, AnswersFillTheConsoleAndAreDroppedWithoutOne) {
    in("RAddBlack", {"early", "01012030"});
    EXPECT_TRUE(dialogs.shown.isEmpty());
    AdminConsoleWindow& w = admin::openConsole(*ctx);
    AdminConsole& a = w.console();
    in("RGetAInfo", {"bobby", "", "", "", "2", "25122009", "10", "OnLine", "10.1.2.3", "255", "", "Night Owls",
                     "Lobby", "AA-BB", "bobby@demo", "PCID1"});
    EXPECT_EQ(w.dayBox->currentText(), "25");
    EXPECT_EQ(w.monthBox->currentText(), "12");
    EXPECT_EQ(w.yearBox->currentText(), "2009");
    EXPECT_EQ(w.typeBox->currentText(), "Moderator");
    EXPECT_TRUE(w.noText->isChecked());
    EXPECT_FALSE(w.noVideo->isChecked());
    EXPECT_EQ(w.statusLabel->text(), "OnLine");
    EXPECT_EQ(w.ipLabel->text(), "10.1.2.3");
    EXPECT_EQ(w.blackIp->text(), "10.1.2.3");
    EXPECT_EQ(w.blackMac->text(), "AA-BB");
    EXPECT_EQ(w.roomLabel->text(), "Night Owls");
    EXPECT_FALSE(w.passwordLabel->text().isEmpty()); // says that no password is given out
    EXPECT_EQ(a.userColour, 255);
    // A date of seven characters leaves the lists as they were; "No text" alone changes.
    w.noVoice->setChecked(true);
    a.noVoice = true;
    in("RGetAInfo", {"bobby", "", "", "", "", "2512200", "0", "OffLine"});
    EXPECT_EQ(w.dayBox->currentText(), "25");
    EXPECT_FALSE(w.noText->isChecked());
    EXPECT_TRUE(w.noVoice->isChecked());
    EXPECT_EQ(w.statusLabel->text(), "OffLine");
    in("RGetAInfo", {"NO"});
    EXPECT_EQ(w.statusLabel->text(), "No such nickname");
    EXPECT_EQ(w.ipLabel->text(), "0.0.0.0");
    EXPECT_FALSE(w.noVoice->isChecked());

    // The two black-list layouts, and their messages.
    in("RGetBlack", {"carol", "10.0.0.1", "01012030", "MM", "PC"});
    in("RAddBlack", {"dave", "02022031", "10.0.0.2", "NN", "PD"});
    ASSERT_EQ(a.blackList.size(), 2);
    EXPECT_EQ(a.blackList[0].ip, "10.0.0.1");
    EXPECT_EQ(a.blackList[1].ip, "10.0.0.2");
    EXPECT_EQ(a.blackList[1].date, "02022031");
    EXPECT_EQ(w.blackTable->item(1, 2)->text(), "02022031");
    in("RAddBlack", {"DAVE", "02022031"});
    in("REditBlack", {"nobody", "01012040"});
    in("RDelBlack", {"nobody"});
    in("REditBlack", {"dave", ""});
    in("RDelBlack", {"carol"});
    EXPECT_EQ(dialogs.texts(), (QStringList{"User dave has been added to the black list",
                                            "The ban about dave has been successfully updated",
                                            " User carol has been removed from the black list"}));
    // Groups without rooms list "NO" in the three room boxes.
    in("RGetGroups", {"Lobby", "0", "123", "1"});
    in("RGetRooms", {"NO"});
    EXPECT_EQ(w.roomBox->itemText(0), "NO");
    EXPECT_EQ(w.roomBox3->itemText(0), "NO");
    EXPECT_EQ(w.groupBox2->itemText(0), "Lobby");
    // A group chosen in the delete box with no room asks about the group with all its rooms.
    dialogs.shown.clear();
    dialogs.answers = {true};
    w.groupBox->setCurrentIndex(0);
    w.roomBox->setCurrentIndex(-1);
    buttonNamed(w, "Delete")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Delete Groups Lobby with All Rooms?"});
    EXPECT_EQ(last("DelGroup").value(0), "Lobby");

    // Closed, the console is gone and its answers are dropped again.
    w.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(admin::openedConsole(), nullptr);
    dialogs.shown.clear();
    in("RAddInfoList", {"late"});
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(AdminConsoleLists, YearsReachTenYearsPastToday) {
    const QStringList years = AdminConsole::yearItems();
    EXPECT_EQ(years.value(1), "2003");
    EXPECT_GE(years.last().toInt(), QDate::currentDate().year() + 10);
    EXPECT_EQ(AdminConsole::codecCode("MP3_56_24000S MS mp3 56kbps 24.0KHz stereo"), "MP3_56_24000S");
}

// The console against the real server: a ban from a room window's "Ban" closes the user's session and keeps
// him out; lifting it lets him in.
class AdminConsoleServerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.port()) + "\r\n");
        admin::installAdmin(*ctx);
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active(); }));
        ctx->connection.send("Login", {"admin", "secret1", ctx->settings.macAddress, ctx->settings.pcId()});
        ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }));
    }
    void TearDown() override {
        delete admin::openedConsole();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    korvex::testing::RoomWorld service;
};

TEST_F(AdminConsoleServerTest, BanFromARoomWindowKeepsTheUserOutUntilLifted) {
    auto bob = service.connect();
    bob->send("Login", {"bob", "secret1", "BO-BO", "B0B0B0B0B0B0B0B0"});
    ASSERT_TRUE(bob->waitFor("RLogin", korvex::testing::Field(1, "OK")));
    ASSERT_TRUE(rooms::ui().banUser);
    rooms::ui().banUser("bob");
    AdminConsoleWindow* w = admin::openedConsole();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pages->currentIndex(), AdminConsole::BlackListPage);
    EXPECT_FALSE(w->pages->isTabVisible(AdminConsole::UsersPage));
    EXPECT_FALSE(w->pages->isTabVisible(AdminConsole::InformationPage));
    // "Get Info" fills the address and network card of his logon.
    ASSERT_TRUE(waitFor([&] { return w->blackMac->text() == "BO-BO"; }));
    EXPECT_EQ(w->blackIp->text(), "127.0.0.1");
    EXPECT_EQ(w->blackName->text(), "bob");
    buttonNamed(w, "Add", AdminConsole::BlackListPage)->click();
    const auto closed = bob->waitFor("CloseUser");
    ASSERT_TRUE(closed);
    EXPECT_TRUE(bob->waitDisconnected());
    ASSERT_TRUE(waitFor([&] { return w->blackTable->rowCount() == 1; }));
    EXPECT_TRUE(dialogs.texts().contains("User bob has been added to the black list"));
    EXPECT_FALSE(service.connect()->login("bob"));
    EXPECT_TRUE(ctx->state.sessionOnline()); // the administrator on the same machine stays

    dialogs.answers = {true};
    buttonNamed(w, "Remove", AdminConsole::BlackListPage)->click();
    ASSERT_TRUE(waitFor([&] { return w->blackTable->rowCount() == 0; }));
    EXPECT_TRUE(service.connect()->login("bob"));
}

} // namespace
