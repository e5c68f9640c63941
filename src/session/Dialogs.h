#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace korvex::session {

// Confirmation asks with Yes and No, ConfirmationOkCancel with OK and Cancel.
enum class DialogKind { Information, Warning, Error, Confirmation, InformationYesNo, ConfirmationOkCancel };

// Every message box of the program goes through the installed service. The shell's service shows modal boxes;
// tests install ScriptedDialogs, which records the texts and gives scripted answers.
class DialogService {
public:
    virtual ~DialogService() = default;
    // Returns true for OK/Yes.
    virtual bool ask(DialogKind kind, const QString& text) = 0;
};

class ScriptedDialogs : public DialogService {
public:
    struct Shown {
        DialogKind kind;
        QString text;
    };
    bool ask(DialogKind kind, const QString& text) override;
    QList<Shown> shown;
    QList<bool> answers;       // taken in order for questions
    bool defaultAnswer = true; // when answers is used up
    QStringList texts() const;
};

// Installs a service (not owned); nullptr restores the default service.
void installDialogService(DialogService* service);
// The service used while none is installed (not owned): the shell sets its message boxes. Without one, texts
// go to the log and every question is answered No, so nothing is done that nobody agreed to.
void setDefaultDialogService(DialogService* service);
DialogService& dialogs();

// While a received frame is being handled, boxes are shown after it (a queued call), so the socket reader is
// never re-entered from a modal loop. then receives the answer.
void showMessage(DialogKind kind, const QString& text, std::function<void(bool)> then = {});

// Marks the handling of one received frame.
class FrameScope {
public:
    FrameScope();
    ~FrameScope();
    static bool active();
};

} // namespace korvex::session
