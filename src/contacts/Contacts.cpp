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

QString SmileyFolder(const session::ClientContext& dm) {
    return platform::AppPaths::pathIn(dm.settings.appDir, "WebPages/Images");
}

const chat::SmileyTable& smileys(const session::ClientContext& dm) {
    static std::unique_ptr<chat::SmileyTable> table;
    static QString builtFor;
    const QString key = SmileyFolder(dm) + '\n' + QString::fromLatin1(dm.settings.webHost);
    if (!table || builtFor != key) {
        table = std::make_unique<chat::SmileyTable>(SmileyFolder(dm), dm.settings.webHost);
        builtFor = key;
    }
    return *table;
}

chat::HtmlPolicy messagePolicy(const session::ClientContext& dm) {
    chat::HtmlPolicy policy;
    policy.localImagePrefixes.append(QUrl::fromLocalFile(SmileyFolder(dm) + '/').toEncoded());
    return policy;
}

} // namespace korvex::contacts
