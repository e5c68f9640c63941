#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>

class QCheckBox;
class QPushButton;

namespace korvex::voicemail {

// "Select Recipients": the contact names in three columns, each with a check box; the names already in the
// recipient box come checked.
class SelectRecipientsDialog : public QDialog {
    Q_OBJECT
public:
    SelectRecipientsDialog(const QList<QByteArray>& names, const QByteArray& recipientBox,
                           QWidget* parent = nullptr);

    // The checked names joined with ", ", as the recipient box takes them.
    QByteArray recipientBoxText() const;
    QList<QByteArray> checkedNames() const;
    void selectAll();
    void clearSelection();
    void invertSelection();

    QList<QCheckBox*> nameBoxes; // in the order of the names
    QPushButton* okButton;
    QPushButton* cancelButton;
    QPushButton* selectAllButton;
    QPushButton* clearButton;
    QPushButton* invertButton;

    static constexpr int kColumns = 3;

private:
    QList<QByteArray> m_names;
};

} // namespace korvex::voicemail
