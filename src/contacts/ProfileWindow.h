#pragma once

#include "net/Protocol.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// A user's profile: read-only for others, editable for the own user and for administrators; also carries out
// the server's demand for a new password (closing without one ends the program).
class ProfileWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProfileWindow(session::ClientContext& ctx, QWidget* parent = nullptr);
    // Fills the one profile window from an "RGetInfo", creating it when absent.
    static ProfileWindow* fillFromReply(session::ClientContext& ctx, net::toClient::RGetInfo::View cmd);
    void okClicked();
    bool editLayout() const;
    bool forced() const { return m_forced; }

    QByteArray target;
    QStackedWidget* pages;
    QLabel* viewName;
    QLabel* viewCountry;
    QLabel* viewGender;
    QLabel* viewAge;
    QLineEdit* nameEdit;
    QComboBox* countryBox;
    QComboBox* genderBox;
    QLineEdit* ageEdit;
    QLabel* passwordLabel;
    QLineEdit* passwordEdit;
    QLineEdit* confirmEdit;
    QRadioButton* allowAnyone;
    QRadioButton* onlyContacts;
    QPushButton* viewOk;
    QPushButton* editOk;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillCountries();
    session::ClientContext& m_ctx;
    bool m_forced = false;
};

} // namespace korvex::contacts
