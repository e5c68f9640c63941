/*
 * Holds the contact layer's shared pieces: one process-wide ContactsUi record, a smiley table
 * cached per smiley folder and web host, and the HTML policy that lets received messages show
 * pictures from the program's own smiley folder.
 */
#include "contacts/Contacts.h"

#include "chat/SafeHtml.h"
#include "chat/Smileys.h"
#include "platform/AppPaths.h"
#include "session/ClientContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace korvex::contacts {

ContactsUi& ui() {
    static ContactsUi ui = [] {
        ContactsUi u;
        u.terminate = [] { std::exit(0); };
        return u;
    }();
    return ui;
}

QString SmileyFolder(const session::ClientContext& ctx) {
    return platform::AppPaths::pathIn(ctx.settings.appDir, "WebPages/Images");
}

const chat::SmileyTable& smileys(const session::ClientContext& ctx) {
    static std::unique_ptr<chat::SmileyTable> table;
    static QString builtFor;
    const QString key = SmileyFolder(ctx) + '\n' + QString::fromLatin1(ctx.settings.webHost);
    // The key joins the folder and the host, so the table is rebuilt only when either of them
    // differs from the pair it was last built for.
    if (!table || builtFor != key) {
        table = std::make_unique<chat::SmileyTable>(SmileyFolder(ctx), ctx.settings.webHost);
        builtFor = key;
    }
    return *table;
}

chat::HtmlPolicy messagePolicy(const session::ClientContext& ctx) {
    chat::HtmlPolicy policy;
    // The trailing slash keeps the prefix to files inside the folder, so a sibling folder whose
    // name merely starts the same does not match.
    policy.localImagePrefixes.append(QUrl::fromLocalFile(SmileyFolder(ctx) + '/').toEncoded());
    return policy;
}

} // namespace korvex::contacts
