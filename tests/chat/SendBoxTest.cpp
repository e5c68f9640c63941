// The typing box shared by the message and room windows, and the font list that shows the face sent.
#include "chat/SendBox.h"

#include "chat/FaceBox.h"
#include "session/ClientContext.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using korvex::chat::FaceBox;
using korvex::chat::kMaxMessageChars;
using korvex::chat::SendBox;

namespace {

// The box is parented to window, which deletes it, and each test gets a fresh pair.
class SendBoxTest : public ::testing::Test {
protected:
    QWidget window;
    SendBox* box = new SendBox(&window);
};

} // namespace

TEST_F(SendBoxTest, KeysStopAtTheLimitAndTheCounterSaysSo) {
    // kMaxMessageChars is 255 here, as the counter text shows.
    QTest::keyClicks(box, QString(kMaxMessageChars - 1, 'a'));
    EXPECT_EQ(box->counter->text(), "254/255");
    EXPECT_FALSE(box->textRefused());
    // Only 'b' fits. The refused flag and the counter message record that 'c' and 'd' were not
    // taken.
    QTest::keyClicks(box, "bcd");
    EXPECT_EQ(box->toPlainText(), QString(254, 'a') + "b");
    EXPECT_TRUE(box->textRefused());
    EXPECT_TRUE(box->counter->text().startsWith("255/255: the rest was not taken"))
        << box->counter->text().toStdString();

    // Keys that edit rather than add still work at the limit; a selection makes room for what replaces it.
    QTest::keyClick(box, Qt::Key_Backspace);
    // Deleting at the limit clears the refused state, and the counter goes back to plain form.
    EXPECT_EQ(box->used(), 254);
    EXPECT_FALSE(box->textRefused());
    EXPECT_EQ(box->counter->text(), "254/255");
    box->moveCursor(QTextCursor::Start);
    box->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    // The selected character makes room: 'X' replaces it at 254, then 'Y' brings the total to 255,
    // so both are taken.
    QTest::keyClicks(box, "XY");
    EXPECT_TRUE(box->toPlainText().startsWith("XYa"));
    EXPECT_EQ(box->used(), 255);
}

TEST_F(SendBoxTest, PastesTakeWhatFits) {
    struct Case {
        const char* what;
        QString before;
        int caret;
        QString pasted;
        QString after;
    };
    const QString face = QString::fromUtf8("\U0001F600");
    const Case cases[] = {
        {"a paste of 100,000 characters", "", 0, QString(100000, 'p'), QString(255, 'p')},
        {"into the middle: the text around it stays", "ab", 1, QString(300, 'p'),
         "a" + QString(253, 'p') + "b"},
        {"a character of two halves is not split", QString(254, 'a'), 254, face, QString(254, 'a')},
        {"what fits is taken whole", "x", 1, "yz", "xyz"},
    };
    // The same box is reused. setPlainText resets the text for each case.
    for (const Case& c : cases) {
        box->setPlainText(c.before);
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(c.caret);
        box->setTextCursor(cursor);
        QApplication::clipboard()->setText(c.pasted);
        box->paste();
        EXPECT_EQ(box->toPlainText(), c.after) << c.what;
        // The refused flag is set whenever the paste would go over the limit, even when none of it
        // was taken, as in the surrogate-pair case: 254 + 2 = 256.
        EXPECT_EQ(box->textRefused(), c.pasted.size() + c.before.size() > kMaxMessageChars) << c.what;
    }
}

TEST_F(SendBoxTest, TextSetOrAppendedByTheProgramIsHeldToTheLimitToo) {
    // Text set by the program is cut to the limit as well, and it also counts as refused.
    box->setPlainText(QString(300, 's'));
    EXPECT_EQ(box->toPlainText(), QString(255, 's'));
    EXPECT_TRUE(box->textRefused());
    box->setPlainText(QString(250, 's'));
    box->moveCursor(QTextCursor::Start);
    // appendText adds at the end whatever the caret position. Only the five characters that fit
    // are taken, and the caret is left after them at 255.
    box->appendText(":-p :-p");
    EXPECT_EQ(box->toPlainText(), QString(250, 's') + ":-p :");
    EXPECT_EQ(box->textCursor().position(), 255);
}

TEST_F(SendBoxTest, TabMovesOnAndCtrlTabTypesATab) {
    auto* next = new QPushButton("Talk", &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addWidget(next);
    window.show();
    window.activateWindow();
    // Focus checks only hold once the window is active, so the test stops here if it never becomes
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTest::keyClicks(box, "ab");

    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(box->toPlainText(), "ab");
    EXPECT_TRUE(next->hasFocus());
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(box->hasFocus());

    // Ctrl+Tab types a tab and keeps the focus in the box, while plain Tab moves on.
    QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(box->toPlainText(), "ab\t");
    EXPECT_TRUE(box->hasFocus());
}

// A symbol face's name in its own face is a row of pictures: such names are drawn in the list's font.
TEST(FaceBox, OnlyFacesThatCanDrawTheirNamesShowThemselves) {
    using WS = QFontDatabase::WritingSystem;
    const struct {
        QList<WS> systems;
        bool own;
    } cases[] = {
        {{WS::Latin}, true},   {{WS::Latin, WS::Cyrillic, WS::Greek}, true},
        {{WS::Symbol}, false}, {{WS::Latin, WS::Symbol}, false},
        {{WS::Arabic}, false}, {{}, false},
    };
    // A face draws its own name only with Latin among its systems and no Symbol. Arabic alone or
    // no writing system at all is not enough.
    for (const auto& c : cases)
        EXPECT_EQ(korvex::chat::drawsItsOwnName(c.systems), c.own) << c.systems.size();

    FaceBox box;
    for (int i = 0; i < box.count(); ++i) {
        const QString family = box.itemData(i).toString();
        const bool own = korvex::chat::drawsItsOwnName(QFontDatabase::writingSystems(family));
        // A list entry has font data exactly when its family passes drawsItsOwnName, so other
        // faces show in the list's font.
        EXPECT_EQ(box.itemData(i, Qt::FontRole).isValid(), own) << family.toStdString();
    }
}

TEST(FaceBox, ShowsTheFaceSentAndMarksASubstitute) {
    FaceBox box;
    QSignalSpy chosen(&box, &FaceBox::faceChosen);

    // A face this computer lacks stays the face, marked, with the face drawn in its place named.
    box.setFace("Korvex Missing Face");
    // A missing face is still reported as the face, but the entry shown is marked "(substituted)".
    EXPECT_EQ(box.face(), "Korvex Missing Face");
    EXPECT_TRUE(box.substituted());
    EXPECT_EQ(box.currentText(), "Korvex Missing Face (substituted)");
    EXPECT_TRUE(box.toolTip().contains("not installed")) << box.toolTip().toStdString();
    // setFace only shows a face and does not emit faceChosen.
    EXPECT_EQ(chosen.count(), 0) << "showing a face is not a choice";

    // Picking the entry shown is a choice as well; an installed face shows under its own name.
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const int index = box.findText(families.first());
    ASSERT_GE(index, 0);
    box.setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the user's pick is emitted by hand.
    emit box.activated(index);
    ASSERT_EQ(chosen.count(), 1);
    // The chosen face is reported in its ANSI bytes.
    EXPECT_EQ(chosen[0][0].toByteArray(), korvex::session::toAnsi(families.first()));
    EXPECT_FALSE(box.substituted());
    // Once another face is chosen, the marked entry is removed.
    EXPECT_EQ(box.findText("Korvex Missing Face (substituted)"), -1) << "the marked entry goes with its face";
    emit box.activated(box.currentIndex());
    // Picking the entry already shown counts as a choice again.
    EXPECT_EQ(chosen.count(), 2);
}
