#include "shell/MessageBoxDialogs.h"

#include "shell/Icons.h"

#include <QMessageBox>

namespace korvex::shell {

bool MessageBoxDialogs::ask(session::DialogKind kind, const QString& text) {
    const QString title = programTitle();
    switch (kind) {
    case session::DialogKind::Information:
        QMessageBox::information(nullptr, title, text);
        return true;
    case session::DialogKind::Warning:
        QMessageBox::warning(nullptr, title, text);
        return true;
    case session::DialogKind::Error:
        QMessageBox::critical(nullptr, title, text);
        return true;
    case session::DialogKind::Confirmation:
        return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    case session::DialogKind::ConfirmationOkCancel:
        return QMessageBox::question(nullptr, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    case session::DialogKind::InformationYesNo:
        return QMessageBox::information(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    return false;
}

MessageBoxDialogs& messageBoxes() {
    static MessageBoxDialogs boxes;
    return boxes;
}

} // namespace korvex::shell
