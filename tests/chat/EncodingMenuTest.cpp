// The encoding menu of the chat windows' text areas: chosen from the keyboard as from the mouse.
#include "chat/EncodingMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(EncodingMenu, EveryEntryHasALetterOfItsOwnAndChoosesItsCharacterSet) {
    QWidget parent;
    QList<int> chosen;
    QMenu* menu = korvex::chat::encodingMenu(&parent, 204, [&](int n) { chosen.append(n); });
    EXPECT_FALSE(QKeySequence::mnemonic(menu->title()).isEmpty()) << menu->title().toStdString();
    QSet<QKeySequence> letters;
    for (QAction* a : menu->actions()) {
        const QKeySequence letter = QKeySequence::mnemonic(a->text());
        EXPECT_FALSE(letter.isEmpty()) << a->text().toStdString();
        EXPECT_FALSE(letters.contains(letter)) << a->text().toStdString();
        letters.insert(letter);
        if (QString(a->text()).remove(u'&') == "Russian") {
            EXPECT_TRUE(a->isChecked());
            a->trigger();
        }
    }
    EXPECT_EQ(chosen, QList<int>{204});
}

} // namespace
