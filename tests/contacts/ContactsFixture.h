/*
 * A shared test base that adds the contact layer to ShellTest's session context. It loads the
 * English texts and counts requests to terminate. Tests either call showMain for a main window
 * with no server and feed commands straight into the connection as received frames. Or they call
 * connect, which logs on through the real logon window against the protocol-level peer and leaves
 * the sent commands readable through received. TearDown deletes windows the tests left open before
 * the base class tears down.
 */
#pragma once

#include "../shell/ShellFixture.h"
#include "chat/ChatStyleFile.h"
#include "chat/ChatView.h"
#include "contacts/BlockList.h"
#include "contacts/BlockListDialog.h"
#include "contacts/ContactListWindow.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/FindUserDialog.h"
#include "contacts/InviteFriendDialog.h"
#include "contacts/MessageWindow.h"
#include "contacts/MessageWindowRegistry.h"
#include "contacts/ProfileWindow.h"
#include "net/Envelope.h"
#include "net/FramedConnection.h"
#include "shell/LogonWindow.h"
#include "shell/Shell.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace korvex;
using namespace korvex::contacts;

// The session object with the contact layer installed. Without connect() there is no server: commands are fed to
// the dispatcher as received frames.
class ContactsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(home.filePath("Data"));
        installContacts(*ctx);
        ctx->settings.loadLanguage("english");
        // The terminate hook is replaced by a counter, so a test can check how often it was asked
        // for.
        ui().terminate = [this] { ++terminated; };
    }
    void TearDown() override {
        // Message windows and the shared dialogs are deleted here, before ShellTest::TearDown
        // runs.
        for (MessageWindow* f : MessageWindow::allWindows())
            delete f;
        delete ui().findUserDialog.data();
        delete ui().profileWindow.data();
        ShellTest::TearDown();
    }
    // A main window as the logon creates it, for the own user alice.
    ContactListWindow* showMain(const QByteArray& own = "alice") {
        ctx->state.ownNick = own;
        ctx->state.ownPassword = "secret1";
        // The window is made by the same factory the logon uses.
        windows().mainWindow = windows().mainWindowFactory();
        auto* main = static_cast<ContactListWindow*>(windows().mainWindow);
        main->show();
        // The contact list is restarted for the own nick, as after a logon.
        ContactList::of(*ctx).restart(own, own, "276", "");
        return main;
    }
    // Logs on through the logon window against the protocol-level peer.
    ContactListWindow* connect() {
        startContextForServer();
        return logOn("alice");
    }
    ContactListWindow* logOn(const QString& nick) {
        auto* form = new shell::LogonWindow(*ctx);
        form->show();
        // Logging on is only possible once the button is enabled.
        EXPECT_TRUE(waitFor([form] { return form->logOnButton->isEnabled(); }));
        form->nameBox->setEditText(nick);
        form->passEdit->setText("secret1");
        form->logOn();
        EXPECT_TRUE(
            waitFor([&] { return windows().mainWindow != nullptr && windows().logonWindow.isNull(); }));
        QCoreApplication::processEvents();
        return static_cast<ContactListWindow*>(windows().mainWindow);
    }
    void feed(const QByteArray& name, std::initializer_list<QByteArray> fields) {
        // The command is encoded as a raw frame and handed to the connection as if received.
        // processEvents then lets the queued reactions run.
        ctx->connection.onFrame(net::encodeCommandRaw(net::makeCommand(name, fields)));
        QCoreApplication::processEvents();
    }
    QList<QByteArray> names(ContactListWindow* m, ContactGroup group) { return m->tree->userNames(group); }
    QByteArray header(ContactListWindow* m, ContactGroup group) {
        // The header text is converted to ANSI bytes so it compares with the byte strings the
        // tests use.
        return session::toAnsi(m->tree->data(m->tree->groupIndex(group)).toString());
    }
    QList<net::ParsedCommand> received(const QByteArray& name) {
        QList<net::ParsedCommand> list;
        // The commands are kept in the order the peer received them.
        for (const auto& c : server.received)
            if (c.name == name) list.append(c);
        return list;
    }
    int terminated = 0;
};
