// The administrator's console fed arbitrary answers while it is open: lists, labels and boxes change in any
// order without a crash. Input: commands separated by '\n', each "name|field|field...". The console is built
// once; after each input its lists are emptied and, when an input closed it, it is built anew.
#include "admin/Admin.h"
#include "admin/AdminConsole.h"
#include "admin/AdminConsoleWindow.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <cstdint>

namespace {

using korvex::session::ClientContext;

korvex::session::ScriptedDialogs& dialogs() {
    static korvex::session::ScriptedDialogs d;
    return d;
}

ClientContext* context() {
    static int argc = 1;
    static char name[] = "fuzz_admin_console";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    static ClientContext* ctx = [] {
        Q_UNUSED(app)
        korvex::session::installDialogService(&dialogs());
        dialogs().defaultAnswer = false; // nothing is sent anyway: there is no connection
        auto* d = new ClientContext;
        d->state.ownNick = "admin";
        d->settings.appDir = QDir::tempPath() + "/korvex-fuzz-admin/";
        korvex::admin::installAdmin(*d);
        return d;
    }();
    return ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClientContext* ctx = context();
    korvex::admin::AdminConsoleWindow* w = korvex::admin::openedConsole();
    if (!w) {
        w = &korvex::admin::openConsole(*ctx);
        w->hide();
    }
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n')) {
        QList<QByteArray> parts = line.split('|');
        korvex::net::ParsedCommand c;
        c.name = parts.takeFirst();
        for (int i = 0; i < parts.size() && i < korvex::net::kCommandFieldCount; ++i)
            c.fields[size_t(i)] = parts[i];
        ctx->connection.dispatcher.dispatch(c);
        // The console's own reactions to what it shows: a black-list row edited, the properties boxes.
        if (korvex::admin::AdminConsoleWindow* open = korvex::admin::openedConsole()) {
            korvex::admin::AdminConsole& a = open->console();
            a.editBlackRow(int(c.fields[0].size()) - 1);
            a.askRooms(int(c.fields[1].size()) % 4, c.fields[2]);
        }
    }
    QCoreApplication::processEvents();
    dialogs().shown.clear();
    if (korvex::admin::AdminConsoleWindow* open = korvex::admin::openedConsole()) {
        korvex::admin::AdminConsole& a = open->console();
        a.blackList.clear();
        a.announcements.clear();
        a.groups.clear();
        a.rooms.clear();
        a.banners.clear();
        for (auto& box : a.roomBoxes) box.clear();
    }
    return 0;
}
