/*
 * Shows one window at a time listing the blocked names from the contact list's table. open reuses
 * the window recorded in ui().blockListDialog, and every show and every removal reads the table
 * again, so the list follows changes made elsewhere. The removal itself goes through askUnblock.
 */
#include "contacts/BlockListDialog.h"

#include "contacts/BlockList.h"
#include "contacts/ContactList.h"
#include "contacts/Contacts.h"
#include "contacts/UiHelpers.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvex::contacts {

BlockListDialog::BlockListDialog(session::ClientContext& ctx, QWidget* owner)
    : QWidget(owner, Qt::Window), m_ctx(ctx) {
    shell::closeOnEscape(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Blocked Users");
    grid = new QListWidget(this);
    removeButton = new QPushButton("Remove User From Block List", this);
    exitButton = new QPushButton("Exit", this);
    connect(removeButton, &QPushButton::clicked, this, &BlockListDialog::removeSelected);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Blocked User", this));
    layout->addWidget(grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(removeButton);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);
    // Recorded so open finds this window again instead of making a second one.
    ui().blockListDialog = this;
}

BlockListDialog* BlockListDialog::open(session::ClientContext& ctx, QWidget* owner) {
    BlockListDialog* f = ui().blockListDialog;
    if (!f) f = new BlockListDialog(ctx, owner);
    // Refreshed before show as well; showEvent refreshes again, which costs only a second read of
    // the table.
    f->refresh();
    f->show();
    f->raise();
    return f;
}

void BlockListDialog::refresh() {
    const int row = grid->currentRow();
    grid->clear();
    for (const QByteArray& name : ContactList::of(m_ctx).blockedUsers.columnValues("Name"))
        grid->addItem(session::fromAnsi(name));
    // The previous row, cut to the new length, stays selected: removing the last of three names
    // selects the new last one.
    if (grid->count() > 0) grid->setCurrentRow(std::clamp(row, 0, grid->count() - 1));
}

void BlockListDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The skin is applied on every show, so skin changes made while the window was hidden take
    // effect.
    shell::applySkin(this, m_ctx);
    refresh();
}

void BlockListDialog::removeSelected() {
    const int row = grid->currentRow();
    // The list items hold only the shown text, so the name is converted back from it.
    const QByteArray name = row >= 0 ? session::toAnsi(grid->item(row)->text()) : QByteArray();
    if (name.isEmpty()) {
        session::dialogs().ask(session::DialogKind::Warning, "No user selected.");
        return;
    }
    askUnblock(m_ctx, name);
    // Re-read afterwards, since askUnblock may or may not have changed the list.
    refresh();
}

} // namespace korvex::contacts
