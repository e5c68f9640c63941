#pragma once

#include <QByteArray>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

// "Create new room": a group, a name, an optional password, permanence for administrators, an admin code and
// the banner addresses.
class CreateRoomDialog : public QWidget {
    Q_OBJECT
public:
    explicit CreateRoomDialog(session::ClientContext& ctx, QWidget* parent = nullptr);
    static CreateRoomDialog* open(session::ClientContext& ctx);

    void addGroup(const QByteArray& name, int colour);
    QByteArray selectedGroup() const;
    QByteArray password() const;
    void submit();

    QComboBox* groupBox = nullptr;
    QLineEdit* nameEdit = nullptr;
    QCheckBox* lockBox = nullptr;
    QLineEdit* passEdit = nullptr;
    QCheckBox* passwordBox = nullptr;
    QLineEdit* codeEdit = nullptr;
    QLineEdit* bannerUrlEdit = nullptr;
    QLineEdit* bannerClickUrlEdit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void lockChanged();
    session::ClientContext& m_ctx;
};

} // namespace korvex::rooms
