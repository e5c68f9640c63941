/*
 * Finds users by nick, gender, age range and country, and lets the user add or block one of the
 * results. Find sends a "Find" command over the main client. Each "OK" reply passed to FindResult
 * appends one row to both AddTable and the grid model, in step, so a grid row number is also an
 * AddTable row number. A "NO" reply reports that nothing was found. The add and block actions read
 * the selected row's name from AddTable. Open reuses the single form kept in Ui().AddForm.
 */
#include "contacts/TAddForm.h"

#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/UiHelpers.h"
#include "net/Envelope.h"
#include "net/Frame.h"
#include "net/TBBClient.h"
#include "session/Dialogs.h"
#include "session/Skin.h"
#include "session/TDM.h"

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
using session::FromAnsi;

TAddForm::TAddForm(session::TDM& dm, QWidget* parent) : QWidget(parent, Qt::Window), m_dm(dm) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Find/Add user");
    NickEdit = new QLineEdit(this);
    GenderBox = new QComboBox(this);
    GenderBox->addItems({" ", "Male", "Female"});
    // Index -1 means no gender was chosen. Find treats both -1 and the " " item as an empty
    // criterion.
    GenderBox->setCurrentIndex(-1);
    // One digits-only validator serves both age boxes. It also accepts empty text, which Find
    // treats as "no bound".
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    AgeFromEdit = new QLineEdit(this);
    AgeFromEdit->setValidator(digits);
    AgeToEdit = new QLineEdit(this);
    AgeToEdit->setValidator(digits);
    CountryBox = new QComboBox(this);
    GridModel = new QStandardItemModel(0, 4, this);
    GridModel->setHorizontalHeaderLabels({"Name", "Country", "Age", "Gender"});
    Grid = new QTableView(this);
    Grid->setModel(GridModel);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    FindButton = new QPushButton("Find", this);
    AddButton = new QPushButton("Add to Contact List", this);
    BlockButton = new QPushButton("Block User", this);
    ExitButton = new QPushButton("Exit", this);
    // Add and Block stay hidden until the first "OK" result arrives.
    AddButton->hide();
    BlockButton->hide();
    connect(FindButton, &QPushButton::clicked, this, &TAddForm::Find);
    connect(AddButton, &QPushButton::clicked, this, &TAddForm::AddToContactList);
    connect(BlockButton, &QPushButton::clicked, this, &TAddForm::BlockUser);
    connect(ExitButton, &QPushButton::clicked, this, &QWidget::close);

    auto* form = new QFormLayout;
    form->addRow("Nick Name:", NickEdit);
    form->addRow("Gender:", GenderBox);
    auto* ages = new QHBoxLayout;
    ages->addWidget(AgeFromEdit);
    ages->addWidget(AgeToEdit);
    form->addRow("Age:", ages);
    form->addRow("Country:", CountryBox);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {FindButton, AddButton, BlockButton, ExitButton})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Grid, 1);
    layout->addLayout(buttons);
    // Registers the single form that Open shows again instead of building a second one.
    Ui().AddForm = this;
}

TAddForm* TAddForm::Open(session::TDM& dm) {
    TAddForm* f = Ui().AddForm;
    if (!f) f = new TAddForm(dm);
    f->show();
    f->raise();
    f->activateWindow();
    return f;
}

void TAddForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    session::ApplySkin(this, m_dm);
    // The country list is filled once, on the first show after the country table has rows. A later
    // show does not fill it again.
    if (m_dm.CountryTable.RecordCount() > 0 && CountryBox->count() == 0) {
        for (const QByteArray& name : m_dm.CountryTable.Column("Name"))
            CountryBox->addItem(FromAnsi(name));
        // No country is preselected, so Find sends no country until the user picks one.
        CountryBox->setCurrentIndex(-1);
    }
}

void TAddForm::keyPressEvent(QKeyEvent* event) {
    // Enter or Return in the form runs a search instead of the default handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Find();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TAddForm::Find() {
    // Without an active main client the search does nothing, and no message is shown.
    if (!m_dm.MainClient || !m_dm.MainClient->Active()) return;
    const QByteArray nick = session::ToAnsi(NickEdit->text());
    const QByteArray gender =
        GenderBox->currentIndex() < 0 ? QByteArray() : session::ToAnsi(GenderBox->currentText());
    const QByteArray ageFrom = session::ToAnsi(AgeFromEdit->text());
    const QByteArray ageTo = session::ToAnsi(AgeToEdit->text());
    const QByteArray country =
        CountryBox->currentIndex() < 0 ? QByteArray() : session::ToAnsi(CountryBox->currentText());
    // A search with no criterion at all shows language text 25 and sends nothing.
    if (nick.isEmpty() && (gender.isEmpty() || gender == " ") && ageFrom.isEmpty() && ageTo.isEmpty() &&
        country.isEmpty()) {
        session::Dialogs().Ask(DialogKind::Information, session::LangText(25));
        return;
    }
    // Results from the previous search are cleared from both the table and the grid. Find stays
    // disabled until an "OK" or "NO" reply enables it again.
    AddTable.Clear();
    GridModel->removeRows(0, GridModel->rowCount());
    FindButton->setEnabled(false);
    // The search goes out without compression and without touching the keep-alive's last-send time.
    const QByteArray text = net::MakeCommand(
        "Find", {{}, {}, {}, nick, gender.left(1), ageFrom, ageTo, CountryCode(m_dm, country)});
    m_dm.MainClient->WriteText(net::PrefixLength(net::EncodeCommandRaw(text)));
}

void TAddForm::FindResult(const net::ParsedCommand& cmd) {
    // Every "OK" reply carries one user. LastRoom is overwritten each time, so it holds field 7 of
    // the latest row.
    if (cmd.field(1) == "OK") {
        LastRoom = cmd.field(7);
        AddButton->show();
        BlockButton->show();
        FindButton->setEnabled(true);
        const QByteArray country = CountryName(m_dm, cmd.field(3));
        AddTable.Append({{"Name", cmd.field(2)},
                         {"Country", country},
                         {"Sex", cmd.field(4)},
                         {"Age", cmd.field(5)},
                         {"Status", cmd.field(6)},
                         {"Room", cmd.field(7)}});
        const int r = AddTable.RecordCount() - 1;
        GridModel->appendRow({new QStandardItem(FromAnsi(AddTable.ValueAt(r, "Name"))),
                              new QStandardItem(FromAnsi(AddTable.ValueAt(r, "Country"))),
                              new QStandardItem(FromAnsi(AddTable.ValueAt(r, "Age"))),
                              new QStandardItem(FromAnsi(AddTable.ValueAt(r, "Sex")))});
        // The first row is selected only while nothing is current, so a row the user has already
        // picked stays selected as more results arrive.
        if (!Grid->currentIndex().isValid()) Grid->selectRow(0);
    } else if (cmd.field(1) == "NO") {
        session::ShowMessage(DialogKind::Information, session::LangText(26));
        AddButton->hide();
        BlockButton->hide();
        FindButton->setEnabled(true);
    }
}

QByteArray TAddForm::SelectedName() const {
    const QModelIndex i = Grid->currentIndex();
    // No current row, or a row past the end of AddTable, gives an empty name, which both actions
    // below treat as "no selection".
    if (!i.isValid() || i.row() >= AddTable.RecordCount()) return {};
    return AddTable.ValueAt(i.row(), "Name");
}

void TAddForm::AddToContactList() {
    const QByteArray name = SelectedName();
    // With no selection, Add quietly does nothing, whereas Block warns.
    if (name.isEmpty()) return;
    AddToContacts(m_dm, name);
}

void TAddForm::BlockUser() {
    const QByteArray name = SelectedName();
    if (name.isEmpty()) {
        session::Dialogs().Ask(DialogKind::Warning, "No user selected.");
        return;
    }
    AskBlock(m_dm, name);
}

} // namespace korvex::contacts
