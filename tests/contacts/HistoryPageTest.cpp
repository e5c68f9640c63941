/*
 * Checks the history settings page and its place in the settings dialog. Each change to a box
 * writes the options file and takes effect in the open history store at once. Delete-all removes
 * conversations only after a confirmation is answered yes. Installing the contact layer a second
 * time does not add another History tab.
 */
#include "ContactsFixture.h"
#include "contacts/HistoryPage.h"
#include "history/History.h"
#include "shell/SettingsDialog.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace korvex;

TEST_F(ShellTest, HistoryPageSavesEachChoiceAndDeletesAllAfterAsking) {
    QDir().mkpath(home.filePath("Data"));
    history::History& store = history::History::of(*ctx);
    ASSERT_TRUE(store.openAccount("alice"));
    store.recordPrivate("bob", "bob", "hello", false);
    contacts::HistoryPage page(*ctx);
    EXPECT_TRUE(page.privateBox->isChecked());
    EXPECT_FALSE(page.roomsBox->isChecked());
    page.privateBox->setChecked(false);
    page.roomsBox->setChecked(true);
    page.keepDaysBox->setValue(30);
    const history::HistoryOptions saved = history::HistoryOptions::read(ctx->settings.iniPath());
    EXPECT_FALSE(saved.privateMessages);
    EXPECT_TRUE(saved.rooms);
    EXPECT_EQ(saved.keepDays, 30);
    EXPECT_FALSE(store.options().privateMessages); // in force at once

    // The first click is answered no, so bob's conversation survives; the second is answered yes
    // and empties the store.
    dialogs.answers = {false, true};
    page.deleteAllButton->click();
    EXPECT_EQ(store.conversations().size(), 1);
    page.deleteAllButton->click();
    EXPECT_TRUE(store.conversations().isEmpty());
}

TEST_F(ContactsTest, SetupShowsTheHistoryPage) {
    shell::SettingsDialog dialog(*ctx);
    QStringList titles;
    for (int i = 0; i < dialog.tabs->count(); ++i)
        titles << dialog.tabs->tabText(i);
    EXPECT_EQ(titles.count("History"), 1);
    installContacts(*ctx); // again: still one page
    shell::SettingsDialog again(*ctx);
    EXPECT_EQ(again.tabs->count(), dialog.tabs->count());
}
