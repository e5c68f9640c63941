/*
 * Spreads the skin to every open window and hooks the skin editor into the contact list's window
 * opener, which keeps at most one editor window at a time.
 */
#include "skins/Skins.h"

#include "contacts/ContactListWindow.h"
#include "contacts/Contacts.h"
#include "session/ClientContext.h"
#include "shell/Skin.h"
#include "skins/SkinEditorWindow.h"

#include <QApplication>
#include <QPointer>

namespace korvex::skins {

void applySkinEverywhere(const session::ClientContext& ctx) {
    shell::applySkinToAll(ctx);
    // The contact list's main window paints with colours of its own, so it is given the skin
    // separately.
    if (contacts::ui().mainWindow) contacts::ui().mainWindow->applySkin();
    // Lists and trees paint some colours themselves from the settings (the contact list's users and
    // headings).
    for (QWidget* w : QApplication::topLevelWidgets())
        w->update();
}

void installSkins(session::ClientContext& ctx) {
    session::ClientContext* d = &ctx;
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        // Shared by every call; the QPointer turns null once the window, deleted on close, is
        // gone, so the next request builds a new one, and otherwise the existing one is brought to
        // the front.
        static QPointer<SkinEditorWindow> editor;
        if (window != "SkinEditor") {
            // Other window names go on to the handler installed before this one, if there was one.
            if (previousOpen) previousOpen(window, arg);
            return;
        }
        if (!editor) editor = new SkinEditorWindow(*d);
        editor->show();
        editor->raise();
        editor->activateWindow();
    };
}

} // namespace korvex::skins
