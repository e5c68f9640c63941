#include "session/Dialogs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace korvex::session {

namespace {
DialogService* g_service = nullptr;
DialogService* g_default = nullptr;

class LoggedDialogs : public DialogService {
public:
    bool ask(DialogKind kind, const QString& text) override;
};
int g_frameDepth = 0;

bool isQuestion(DialogKind kind) {
    return kind == DialogKind::Confirmation || kind == DialogKind::InformationYesNo ||
           kind == DialogKind::ConfirmationOkCancel;
}
} // namespace

bool LoggedDialogs::ask(DialogKind kind, const QString& text) {
    qWarning().noquote() << "message with no window to show it:" << text;
    return !isQuestion(kind);
}

bool ScriptedDialogs::ask(DialogKind kind, const QString& text) {
    shown.append({kind, text});
    if (!isQuestion(kind)) return true;
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

QStringList ScriptedDialogs::texts() const {
    QStringList texts;
    for (const Shown& s : shown)
        texts << s.text;
    return texts;
}

void installDialogService(DialogService* service) {
    g_service = service;
}

void setDefaultDialogService(DialogService* service) {
    g_default = service;
}

DialogService& dialogs() {
    static LoggedDialogs logged;
    if (g_service) return *g_service;
    return g_default ? *g_default : logged;
}

void showMessage(DialogKind kind, const QString& text, std::function<void(bool)> then) {
    auto show = [kind, text, then = std::move(then)] {
        const bool answer = dialogs().ask(kind, text);
        if (then) then(answer);
    };
    if (FrameScope::active() && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), show);
    else
        show();
}

FrameScope::FrameScope() {
    ++g_frameDepth;
}
FrameScope::~FrameScope() {
    --g_frameDepth;
}
bool FrameScope::active() {
    return g_frameDepth > 0;
}

} // namespace korvex::session
