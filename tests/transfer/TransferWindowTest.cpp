// The transfer window and the hooks of the other windows, with the contact layer and the transfer layer
// installed on a client context; commands are fed to the dispatcher as the server would send them.
#include "transfer/TransferWindow.h"

#include "../contacts/ContactsFixture.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMimeData>

using korvex::transfer::TransferQueue;
using korvex::transfer::TransferWindow;

namespace {

class TransferWindowTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        // A download of an earlier run that ended with the program.
        writeAppFile("temp/10.$$$", QByteArray(4096, 'x'));
        transfer::installTransfers(*ctx);
        ctx->state.ownNick = "bob";
    }
    void TearDown() override {
        contacts::ui().sendFile = nullptr;
        ContactsTest::TearDown();
    }
    void receive(const QByteArray& name, std::initializer_list<QByteArray> fields) {
        QByteArray text = net::makeCommand(name, fields);
        net::ParsedCommand cmd;
        ASSERT_TRUE(net::nextCommand(text, cmd));
        ctx->connection.dispatcher.dispatch(cmd);
    }
    TransferQueue& queue() { return transfer::transferQueue(*ctx); }
    TransferWindow& window() { return transfer::transferWindow(*ctx); }
    QString writeHome(const QString& name, const QByteArray& content) {
        writeAppFile(name, content);
        return home.filePath(name);
    }
};

TEST_F(TransferWindowTest, StartRemovesWhatAnEndedRunLeftInTheTemporaryFolder) {
    EXPECT_FALSE(QFile::exists(home.filePath("temp/10.$$$")));
}

TEST_F(TransferWindowTest, CancelActsOnTheSelectedTransferUnderWayOnly) {
    receive("RequestSend", {"alice", "bob", "notes.txt", "5", "0"});
    receive("RequestSend", {"carol", "bob", "b.bin", "10", "0"});
    ASSERT_EQ(window().model->rowCount(), 2);
    auto status = [&](int row) {
        return window().model->index(row, transfer::TransferTableModel::StatusColumn).data().toString();
    };
    // Nothing selected: nothing is cancelled, not even the first row.
    window().view->clearSelection();
    window().cancelButton->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"No file selected."});
    EXPECT_EQ(status(0), "Awaiting approval");
    EXPECT_EQ(status(1), "Awaiting approval");

    // A complete transfer keeps its label on a cancel, and on the other side's "StopSend".
    window().selectTransfer(queue().transfers()[0]->id);
    window().approveButton->click();
    dialogs.answers = {false};
    receive("SendFile", {"alice", "bob", "notes.txt", "5", "0", "5", "0", "hello"});
    ASSERT_EQ(status(0), "Received");
    window().selectTransfer(queue().transfers()[0]->id);
    window().cancelButton->click();
    // After the question whether to open the received file.
    EXPECT_EQ(dialogs.texts().value(2),
              "The transfer of \"notes.txt\" is complete: there is nothing to cancel.");
    receive("StopSend", {"alice", "bob", "notes.txt", "5", "0"});
    EXPECT_EQ(status(0), "Received");
    EXPECT_EQ(readAppFile("Received Files/alice/notes.txt"), "hello");

    // A new offer of the name is a new row; the finished one stays, and the selection stays on it.
    receive("RequestSend", {"alice", "bob", "notes.txt", "7", "0"});
    ASSERT_EQ(window().model->rowCount(), 3);
    EXPECT_EQ(status(0), "Received");
    EXPECT_EQ(status(2), "Awaiting approval");
    EXPECT_EQ(window().view->selectionModel()->selectedRows().value(0).row(), 0);

    // The selected row under way is the one cancelled.
    window().selectTransfer(queue().transfers()[1]->id);
    window().cancelButton->click();
    EXPECT_EQ(status(1), "Awaiting approval (cancelled)");
    EXPECT_EQ(status(2), "Awaiting approval");
}

TEST_F(TransferWindowTest, ApprovalFromTheWindow) {
    window().approveSelected();
    window().cancelSelected();
    EXPECT_EQ(dialogs.texts(), (QStringList{"No file selected.", "No file selected."}));
    EXPECT_FALSE(window().isVisible());

    // An offer brings the window up with the notice.
    receive("RequestSend", {"alice", "bob", "notes.txt", "5", "0"});
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().model->rowCount(), 1);
    EXPECT_EQ(window().model->index(0, transfer::TransferTableModel::StatusColumn).data().toString(),
              "Awaiting approval");
    EXPECT_EQ(window().approvalLabel->text(),
              "You have 1 file(s) awaiting approval to be received.\rSelect the file(s) and click 'Approve "
              "Transfer' to receive file(s), or click 'Cancel Transfer' to cancel.");
    window().selectTransfer(queue().transfers().front()->id);
    window().approveButton->click();
    EXPECT_EQ(window().model->index(0, transfer::TransferTableModel::StatusColumn).data().toString(),
              "Receiving");
    EXPECT_TRUE(window().approvalLabel->text().startsWith("You have 0 file(s)"));
    window().approveButton->click();
    EXPECT_EQ(dialogs.texts().last(), "You may only approve files to be received.");

    // The last chunk stores the file and asks whether to open it.
    dialogs.answers = {false};
    receive("SendFile", {"alice", "bob", "notes.txt", "5", "0", "5", "0", "hello"});
    const QString saved = home.filePath("Received Files/alice/notes.txt");
    EXPECT_EQ(readAppFile("Received Files/alice/notes.txt"), "hello");
    EXPECT_EQ(dialogs.texts().last(),
              "You have successfully received the file \"notes.txt\" from user \"alice\"\n"
              "It has been saved to \"" +
                  QDir::toNativeSeparators(saved) + "\"\n\nWould you like to open this file now?");
    window().cleanUpButton->click();
    EXPECT_EQ(window().model->rowCount(), 0);

    // Voicemail transfers run without showing up in the list.
    window().hide();
    receive("RequestSend", {"(voicemail)", "bob", "vmlo_3.wav", "4", "0"});
    EXPECT_EQ(queue().transfers().size(), 1u);
    EXPECT_EQ(window().model->rowCount(), 0);
    EXPECT_FALSE(window().isVisible());

    // A chunk that does not fit shows at once as the row's error, with the reason, and brings the window up.
    receive("RequestSend", {"dave", "bob", "d.bin", "10", "0"});
    window().approveSelected();
    receive("SendFile", {"dave", "bob", "d.bin", "10", "3", "4", "0", "abcd"});
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window()
                    .model->index(0, transfer::TransferTableModel::StatusColumn)
                    .data()
                    .toString()
                    .startsWith("Receive Error (cancelled): A chunk at offset 3"));
}

TEST_F(TransferWindowTest, SendingFromTheOtherWindows) {
    ASSERT_TRUE(contacts::ui().sendFile);
    // Refusals are said; the window stays where it was.
    contacts::ui().sendFile(home.filePath("missing.txt"), "alice");
    EXPECT_EQ(dialogs.texts().value(0), "The file \"" + home.filePath("missing.txt") + "\" cannot be read.");
    EXPECT_FALSE(window().isVisible());
    // Without a server nothing is offered: the sender is told at once instead of waiting for an answer.
    const QString path = writeHome("outbox/photo.jpg", "jpeg");
    contacts::ui().sendFile(path, "alice");
    EXPECT_EQ(dialogs.texts().value(1),
              "The file \"photo.jpg\" was not sent: there is no connection to the server. Send it again when "
              "you are logged on.");
    EXPECT_TRUE(queue().transfers().empty());
    EXPECT_FALSE(window().isVisible());

    startContextForServer();
    logOn("bobby");
    ASSERT_TRUE(ctx->canSend());
    contacts::ui().sendFile(path, "alice");
    EXPECT_TRUE(window().isVisible());
    ASSERT_EQ(window().model->rowCount(), 1);
    EXPECT_EQ(window().model->index(0, transfer::TransferTableModel::StatusColumn).data().toString(),
              "Waiting to Send");
    EXPECT_EQ(window().model->index(0, transfer::TransferTableModel::UserColumn).data().toString(), "alice");

    // A file dropped on a message window is offered to its peer, not pasted as text.
    MessageWindow* w = MessageWindow::openMessageWindow(*ctx, "carol", true);
    const QString dropped = writeHome("outbox/song.ogg", "ogg");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dropped)});
    for (QWidget* target : {static_cast<QWidget*>(w), w->memo->viewport()}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    EXPECT_TRUE(w->memo->toPlainText().isEmpty());
    ASSERT_EQ(queue().transfers().size(), 2u); // the second drop is the same file, still under way
    EXPECT_EQ(queue().transfers().back()->toUser, "carol");
    EXPECT_EQ(queue().transfers().back()->fileName, "song.ogg");

    // A name the code page cannot carry whole: the sender learns the name it arrives under.
    const QString japanese = writeHome(QString::fromUtf8("outbox/\u65e5\u672c.txt"), "text");
    contacts::ui().sendFile(japanese, "alice");
    EXPECT_EQ(queue().transfers().back()->fileName, "ri ben.txt");
    EXPECT_EQ(
        dialogs.texts().last(),
        QString::fromUtf8("The file \"\u65e5\u672c.txt\" will arrive as \"ri ben.txt\": file names travel in "
                          "the Windows code page, which lacks some of its characters."));
    EXPECT_TRUE(waitFor([&] {
        const auto offers = received("RequestSend");
        return !offers.isEmpty() && offers.last().field(3) == "ri ben.txt";
    }));

    // "AcceptSend" brings the window up again, except for a voicemail upload.
    window().hide();
    receive("AcceptSend", {"bobby", "alice", "photo.jpg", "4", "0"});
    EXPECT_TRUE(window().isVisible());
    window().hide();
    const QString package = writeHome("vm~bobby~1", "pkg");
    queue().queueFile(package, "(voicemail)");
    receive("AcceptSend", {"bobby", "(voicemail)", "vm~bobby~1", "3", "0"});
    EXPECT_FALSE(window().isVisible());

    // The tray's "File Transfers..." and "Hide".
    emit shell::Shell::of(*ctx).fileTransfersWanted(true);
    EXPECT_TRUE(window().isVisible());
    emit shell::Shell::of(*ctx).fileTransfersWanted(false);
    EXPECT_FALSE(window().isVisible());
}

} // namespace

namespace {

// Sizes read as people read them; Esc and Ctrl+W put the window away as its close box does.
TEST_F(TransferWindowTest, SizesInKilobytesAndMegabytesAndTheKeysThatClose) {
    QLocale::setDefault(QLocale::c());
    const struct {
        QByteArray bytes;
        QString shown;
    } sizes[] = {
        {"5", "5 bytes"},
        {"2048", "2.0 KB"},
        {"1536000", "1.5 MB"},
        {"2147483647", "2.0 GB"},
    };
    for (const auto& c : sizes)
        receive("RequestSend", {"alice", "bob", "f" + c.bytes + ".bin", c.bytes, "0"});
    ASSERT_EQ(window().model->rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(window().model->index(row, transfer::TransferTableModel::SizeColumn).data().toString(),
                  sizes[row].shown);
    QLocale::setDefault(QLocale::system());

    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        window().showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window().isVisible()) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(queue().transfers().size(), 4u) << "the transfers go on";
    }
}

} // namespace
