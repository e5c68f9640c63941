#pragma once

// Menus worked from the keyboard: every entry has its Alt letter, none twice in one menu.

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace korvex::test {

// The texts of the visible entries, separators left out.
inline QStringList shownEntries(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* a : actions)
        if (!a->isSeparator() && a->isVisible()) texts << a->text();
    return texts;
}

// The entries of the popup menu that open() shows (it runs the menu's own loop) and of each of its submenus
// at any depth, read while it is open (a menu built for one showing goes with its entries when it closes);
// the popup's first entry goes to *heading instead when heading is given.
inline QList<QStringList> entriesOfOpenedMenu(const std::function<void()>& open, QString* heading = nullptr) {
    QList<QStringList> menus;
    bool read = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || read) return;
        read = true;
        QList<QAction*> entries = popup->actions();
        if (heading && !entries.isEmpty()) *heading = entries.takeFirst()->text();
        menus.append(shownEntries(entries));
        std::function<void(QMenu*)> addSubmenus = [&](QMenu* menu) {
            for (QAction* a : menu->actions())
                if (a->menu()) {
                    menus.append(shownEntries(a->menu()->actions()));
                    addSubmenus(a->menu());
                }
        };
        addSubmenus(popup);
        popup->close();
    });
    poll.start(10);
    open();
    return menus;
}

inline void expectOwnLetters(const QStringList& entries) {
    QSet<QKeySequence> letters;
    for (const QString& text : entries) {
        const QKeySequence letter = QKeySequence::mnemonic(text);
        EXPECT_FALSE(letter.isEmpty()) << text.toStdString();
        EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
        letters.insert(letter);
    }
}

} // namespace korvex::test
