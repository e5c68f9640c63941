#pragma once

#include "net/Protocol.h"
#include "session/MemoryTable.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// "Find/Add user": searches the user directory and adds a match to the contact list or the block list.
class FindUserDialog : public QWidget {
    Q_OBJECT
public:
    explicit FindUserDialog(session::ClientContext& ctx, QWidget* parent = nullptr);
    // Shows the one search window, creating it when absent.
    static FindUserDialog* open(session::ClientContext& ctx);

    void find();
    void findResult(net::toClient::RFind::View cmd);
    void addToContactList();
    void blockUser();
    QByteArray selectedName() const;

    session::MemoryTable addTable{{"Name", 32}, {"Country", 24}, {"Age", 2},
                                  {"Sex", 1},   {"Status", 8},   {"Room", 32}};
    QByteArray lastRoom;
    QLineEdit* nickEdit;
    QComboBox* genderBox;
    QLineEdit* ageFromEdit;
    QLineEdit* ageToEdit;
    QComboBox* countryBox;
    QTableView* grid;
    QStandardItemModel* gridModel;
    QPushButton* findButton;
    QPushButton* addButton;
    QPushButton* blockButton;
    QPushButton* exitButton;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    session::ClientContext& m_ctx;
};

} // namespace korvex::contacts
