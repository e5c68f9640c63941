/*
 * Builds the Find/Add user window: criteria fields, a four-column results grid, and buttons that
 * search, add the chosen match to the contacts or block it. find sends one Find command straight
 * through the framed connection and disables the Find button; the session's RFind handler then
 * calls findResult per reply, each "OK" appending a row to addTable and the grid and re-enabling
 * Find, a "NO" ending with a notice. The constructor records the window in ui() so replies and
 * open() reach the single instance, which deletes itself when closed.
 */
#include "contacts/FindUserDialog.h"

#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/UiHelpers.h"
#include "net/Envelope.h"
#include "net/Frame.h"
#include "net/FramedConnection.h"
#include "session/ClientContext.h"
#include "net/Protocol.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace korvex::contacts {

using session::DialogKind;
using session::fromAnsi;

FindUserDialog::FindUserDialog(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    shell::closeOnEscape(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Find/Add user");
    nickEdit = new QLineEdit(this);
    genderBox = new QComboBox(this);
    // The first entry is a single blank, which find treats as no choice; index -1 leaves nothing
    // chosen at first.
    genderBox->addItems({" ", "Male", "Female"});
    genderBox->setCurrentIndex(-1);
    // One validator serves both age fields and accepts only digits or nothing, so the ages sent
    // are digit strings or empty.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    ageFromEdit = new QLineEdit(this);
    ageFromEdit->setValidator(digits);
    ageToEdit = new QLineEdit(this);
    ageToEdit->setValidator(digits);
    countryBox = new QComboBox(this);
    // The grid shows four columns while addTable keeps six fields; Status and Room are stored but
    // not shown.
    gridModel = new QStandardItemModel(0, 4, this);
    gridModel->setHorizontalHeaderLabels({"Name", "Country", "Age", "Gender"});
    grid = new QTableView(this);
    grid->setModel(gridModel);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // Whole names and countries: the name takes the room left, the other columns their contents' width.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    findButton = new QPushButton("Find", this);
    addButton = new QPushButton("Add to Contact List", this);
    blockButton = new QPushButton("Block User", this);
    exitButton = new QPushButton("Exit", this);
    // Add and Block stay hidden until a reply brings a match.
    addButton->hide();
    blockButton->hide();
    connect(findButton, &QPushButton::clicked, this, &FindUserDialog::find);
    connect(addButton, &QPushButton::clicked, this, &FindUserDialog::addToContactList);
    connect(blockButton, &QPushButton::clicked, this, &FindUserDialog::blockUser);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);

    auto* form = new QFormLayout;
    form->addRow("Nick Name:", nickEdit);
    form->addRow("Gender:", genderBox);
    auto* ages = new QHBoxLayout;
    ages->addWidget(ageFromEdit);
    ages->addWidget(ageToEdit);
    form->addRow("Age:", ages);
    form->addRow("Country:", countryBox);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {findButton, addButton, blockButton, exitButton})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
    // ui() holds a QPointer, which clears when the closed window deletes itself; open() then
    // builds a new one.
    ui().findUserDialog = this;
}

FindUserDialog* FindUserDialog::open(session::ClientContext& ctx) {
    FindUserDialog* f = ui().findUserDialog;
    if (!f) f = new FindUserDialog(ctx);
    f->show();
    f->raise();
    f->activateWindow();
    return f;
}

void FindUserDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shell::applySkin(this, m_ctx);
    // The countries are filled on the first show at which the country table has rows; if it is
    // still empty, later shows try again.
    if (m_ctx.countryTable.recordCount() > 0 && countryBox->count() == 0) {
        for (const QByteArray& name : m_ctx.countryTable.columnValues("Name"))
            countryBox->addItem(fromAnsi(name));
        // No country is chosen until the user picks one.
        countryBox->setCurrentIndex(-1);
    }
}

void FindUserDialog::keyPressEvent(QKeyEvent* event) {
    // Return or Enter reaching the window starts a search instead of the default key handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        find();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindUserDialog::find() {
    // Without an active connection the click does nothing and shows no message.
    if (!m_ctx.connection.active()) return;
    const QByteArray nick = session::toAnsi(nickEdit->text());
    const QByteArray gender =
        genderBox->currentIndex() < 0 ? QByteArray() : session::toAnsi(genderBox->currentText());
    const QByteArray ageFrom = session::toAnsi(ageFromEdit->text());
    const QByteArray ageTo = session::toAnsi(ageToEdit->text());
    const QByteArray country =
        countryBox->currentIndex() < 0 ? QByteArray() : session::toAnsi(countryBox->currentText());
    // A blank gender counts as none: with only the blank entry chosen and every other field empty,
    // a notice shows and nothing is sent.
    if (nick.isEmpty() && (gender.isEmpty() || gender == " ") && ageFrom.isEmpty() && ageTo.isEmpty() &&
        country.isEmpty()) {
        session::dialogs().ask(DialogKind::Information,
                               session::langText(session::TextId::SearchCriteriaMissing));
        return;
    }
    // Old results go before sending so the replies fill a fresh list; Find stays disabled until an
    // "OK" or "NO" reply arrives.
    addTable.clear();
    gridModel->removeRows(0, gridModel->rowCount());
    findButton->setEnabled(false);
    // The search goes out without compression and without touching the keep-alive's last-send time.
    using namespace net::toServer;
    const QByteArray text =
        net::buildCommand(Find::Nick(nick), Find::Sex(gender.left(1)), Find::AgeFrom(ageFrom),
                          Find::AgeTo(ageTo), Find::Country(countryCode(m_ctx, country)));
    m_ctx.connection.framed().writeText(net::prefixLength(net::encodeCommandRaw(text)));
}

void FindUserDialog::findResult(net::toClient::RFind::View cmd) {
    if (cmd[net::toClient::RFind::Result] == "OK") {
        // Each matching reply overwrites lastRoom, so it holds the room of the latest match.
        lastRoom = cmd[net::toClient::RFind::Room];
        addButton->show();
        blockButton->show();
        findButton->setEnabled(true);
        // The reply's numeric code is turned into a country name; an invalid code stores an empty
        // name.
        const QByteArray country = countryName(m_ctx, cmd[net::toClient::RFind::Country]);
        addTable.append({{"Name", cmd[net::toClient::RFind::User]},
                         {"Country", country},
                         {"Sex", cmd[net::toClient::RFind::Sex]},
                         {"Age", cmd[net::toClient::RFind::Age]},
                         {"Status", cmd[net::toClient::RFind::Status]},
                         {"Room", cmd[net::toClient::RFind::Room]}});
        // The new record is last, and grid row r mirrors addTable row r, which selectedName relies
        // on.
        const int r = addTable.recordCount() - 1;
        gridModel->appendRow({new QStandardItem(fromAnsi(addTable.valueAt(r, "Name"))),
                              new QStandardItem(fromAnsi(addTable.valueAt(r, "Country"))),
                              new QStandardItem(fromAnsi(addTable.valueAt(r, "Age"))),
                              new QStandardItem(fromAnsi(addTable.valueAt(r, "Sex")))});
        // Selects the first match so Add and Block work without a click; later rows leave the
        // selection alone.
        if (!grid->currentIndex().isValid()) grid->selectRow(0);
    } else if (cmd[net::toClient::RFind::Result] == "NO") {
        session::showMessage(DialogKind::Information, session::langText(session::TextId::NoSearchMatch));
        addButton->hide();
        blockButton->hide();
        findButton->setEnabled(true);
    }
}

QByteArray FindUserDialog::selectedName() const {
    const QModelIndex i = grid->currentIndex();
    // No current row, or a row beyond the table, gives an empty name, which both buttons treat as
    // no selection.
    if (!i.isValid() || i.row() >= addTable.recordCount()) return {};
    return addTable.valueAt(i.row(), "Name");
}

void FindUserDialog::addToContactList() {
    const QByteArray name = selectedName();
    if (name.isEmpty()) return;
    addToContacts(m_ctx, name);
}

void FindUserDialog::blockUser() {
    const QByteArray name = selectedName();
    if (name.isEmpty()) {
        // Adding with no selection does nothing; blocking warns instead.
        session::dialogs().ask(DialogKind::Warning, "No user selected.");
        return;
    }
    askBlock(m_ctx, name);
}

} // namespace korvex::contacts
