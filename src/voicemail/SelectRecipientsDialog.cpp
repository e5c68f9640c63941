#include "voicemail/SelectRecipientsDialog.h"

#include "formats/VoicemailPackage.h"
#include "session/ClientContext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvex::voicemail {

SelectRecipientsDialog::SelectRecipientsDialog(const QList<QByteArray>& names, const QByteArray& recipientBox,
                                               QWidget* parent)
    : QDialog(parent), m_names(names) {
    setWindowTitle(QStringLiteral("Select Recipients"));
    const QList<QByteArray> inBox = formats::splitRecipients(recipientBox);
    auto* list = new QWidget;
    auto* grid = new QGridLayout(list);
    // Filled column by column, as a list that wraps into three columns reads.
    const int rows = int((names.size() + kColumns - 1) / kColumns);
    for (int i = 0; i < names.size(); ++i) {
        auto* box = new QCheckBox(session::fromAnsi(names[i]), list);
        box->setChecked(std::any_of(inBox.begin(), inBox.end(), [&](const QByteArray& n) {
            return n.compare(names[i], Qt::CaseInsensitive) == 0;
        }));
        grid->addWidget(box, i % std::max(rows, 1), i / std::max(rows, 1));
        nameBoxes.append(box);
    }
    grid->setRowStretch(rows, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    selectAllButton = new QPushButton(QStringLiteral("Select All"), this);
    clearButton = new QPushButton(QStringLiteral("Clear Selection"), this);
    invertButton = new QPushButton(QStringLiteral("Invert Selection"), this);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(selectAllButton, &QPushButton::clicked, this, &SelectRecipientsDialog::selectAll);
    connect(clearButton, &QPushButton::clicked, this, &SelectRecipientsDialog::clearSelection);
    connect(invertButton, &QPushButton::clicked, this, &SelectRecipientsDialog::invertSelection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Please select the message recipients from your contact list:"), this));
    layout->addWidget(scroll, 1);
    auto* selection = new QHBoxLayout;
    selection->addWidget(selectAllButton);
    selection->addWidget(clearButton);
    selection->addWidget(invertButton);
    selection->addStretch();
    layout->addLayout(selection);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    resize(480, 360);
}

QList<QByteArray> SelectRecipientsDialog::checkedNames() const {
    QList<QByteArray> checked;
    for (int i = 0; i < nameBoxes.size(); ++i)
        if (nameBoxes[i]->isChecked()) checked.append(m_names[i]);
    return checked;
}

QByteArray SelectRecipientsDialog::recipientBoxText() const {
    return checkedNames().join(", ");
}

void SelectRecipientsDialog::selectAll() {
    for (QCheckBox* box : nameBoxes)
        box->setChecked(true);
}

void SelectRecipientsDialog::clearSelection() {
    for (QCheckBox* box : nameBoxes)
        box->setChecked(false);
}

void SelectRecipientsDialog::invertSelection() {
    for (QCheckBox* box : nameBoxes)
        box->setChecked(!box->isChecked());
}

} // namespace korvex::voicemail
