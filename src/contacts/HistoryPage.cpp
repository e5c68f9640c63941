/*
 * Setup page that shows the History store's options and writes all three back on every change; its
 * button deletes all history at once. load fills the controls with m_loading set, so the change
 * signals they fire while being filled save nothing.
 */
#include "contacts/HistoryPage.h"

#include "history/History.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace korvex::contacts {

HistoryPage::HistoryPage(session::ClientContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    privateBox = new QCheckBox("Keep &private messages", this);
    roomsBox = new QCheckBox("Keep &room chat", this);
    keepDaysBox = new QSpinBox(this);
    // At the bottom of the range, 0 shows as "for ever" through the special value text.
    keepDaysBox->setRange(0, history::HistoryOptions::kMaxKeepDays);
    keepDaysBox->setSpecialValueText("for ever");
    keepDaysBox->setSuffix(" days");
    deleteAllButton = new QPushButton("&Delete all history...", this);
    auto* note = new QLabel("The history stays on this computer; nothing of it goes to the server. Lines older "
                            "than the days kept are removed when the program starts.",
                            this);
    note->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow("&Keep for:", keepDaysBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(privateBox);
    layout->addWidget(roomsBox);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(deleteAllButton, 0, Qt::AlignLeft);
    layout->addStretch();
    // Loaded before the signals are connected, so the first fill saves nothing; m_loading covers
    // later calls to load.
    load();
    connect(privateBox, &QCheckBox::toggled, this, &HistoryPage::save);
    connect(roomsBox, &QCheckBox::toggled, this, &HistoryPage::save);
    connect(keepDaysBox, &QSpinBox::valueChanged, this, &HistoryPage::save);
    connect(deleteAllButton, &QPushButton::clicked, this, [this] { history::History::of(m_ctx).deleteAll(); });
}

void HistoryPage::load() {
    m_loading = true;
    const history::HistoryOptions& o = history::History::of(m_ctx).options();
    privateBox->setChecked(o.privateMessages);
    roomsBox->setChecked(o.rooms);
    keepDaysBox->setValue(o.keepDays);
    m_loading = false;
}

void HistoryPage::save() {
    if (m_loading) return;
    // The options are built from the three controls alone, not read back from the store first.
    history::HistoryOptions o;
    o.privateMessages = privateBox->isChecked();
    o.rooms = roomsBox->isChecked();
    o.keepDays = keepDaysBox->value();
    history::History::of(m_ctx).setOptions(o);
}

} // namespace korvex::contacts
