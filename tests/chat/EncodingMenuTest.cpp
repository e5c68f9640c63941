// The encoding menu of the chat windows' text areas: chosen from the keyboard as from the mouse.
#include "chat/EncodingMenu.h"

#include "support/MenuLetters.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(EncodingMenu, EveryEntryHasALetterOfItsOwnAndChoosesItsCharacterSet) {
    QWidget parent;
    QList<int> chosen;
    QMenu* menu = korvex::chat::encodingMenu(&parent, 204, [&](int n) { chosen.append(n); });
    EXPECT_FALSE(QKeySequence::mnemonic(menu->title()).isEmpty()) << menu->title().toStdString();
    korvex::test::expectOwnLetters(korvex::test::shownEntries(menu->actions()));
    for (QAction* a : menu->actions()) {
        if (QString(a->text()).remove(u'&') == "Russian") {
            EXPECT_TRUE(a->isChecked());
            a->trigger();
        }
    }
    EXPECT_EQ(chosen, QList<int>{204});
}

} // namespace
