#pragma once

#include "session/Dialogs.h"

namespace korvex::shell {

// The dialogs service of the desktop: modal message boxes.
class MessageBoxDialogs : public session::DialogService {
public:
    bool ask(session::DialogKind kind, const QString& text) override;
};

// The program's message boxes, made the default dialogs service by the shell.
MessageBoxDialogs& messageBoxes();

} // namespace korvex::shell
