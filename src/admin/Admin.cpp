#include "admin/Admin.h"

#include "admin/AdminConsole.h"
#include "admin/AdminConsoleWindow.h"
#include "contacts/Contacts.h"
#include "net/Protocol.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"

#include <QPointer>

namespace korvex::admin {

using net::ParsedCommand;
using session::ClientContext;
namespace toClient = net::toClient;

namespace {

QPointer<AdminConsoleWindow> g_console;
AdvertisementStore* g_ads = nullptr;

// A handler that runs only while the console exists.
void onConsole(ClientContext& ctx, const QByteArray& name, std::function<void(AdminConsole&, const ParsedCommand&)> f) {
    ctx.connection.dispatcher.add(name, [f = std::move(f)](const ParsedCommand& c) {
        if (g_console) f(g_console->console(), c);
    });
}

// Groups and rooms go to the room layer's windows as before, and to the console's boxes as well.
void alsoToConsole(ClientContext& ctx, const QByteArray& name, void (AdminConsole::*f)(const ParsedCommand&)) {
    auto previous = ctx.connection.dispatcher.registered(name);
    ctx.connection.dispatcher.add(name, [previous, f](const ParsedCommand& c) {
        if (previous) previous(c);
        if (g_console) (g_console->console().*f)(c);
    });
}

} // namespace

AdminConsoleWindow* openedConsole() { return g_console; }

void setAdvertisementStore(AdvertisementStore* store) {
    g_ads = store;
    if (g_console) g_console->setAdvertisementStore(store);
}

AdminConsoleWindow& openConsole(ClientContext& ctx) {
    if (!g_console) {
        g_console = new AdminConsoleWindow(ctx);
        g_console->setAttribute(Qt::WA_DeleteOnClose);
        g_console->setAdvertisementStore(g_ads);
    }
    g_console->showConsole();
    return *g_console;
}

void installAdmin(ClientContext& ctx) {
    onConsole(ctx, "RGetAInfo", [](AdminConsole& a, const ParsedCommand& c) { a.onAInfo(c); });
    onConsole(ctx, "RGetOnLineCount", [](AdminConsole& a, const ParsedCommand& c) { a.onOnLineCount(c); });
    onConsole(ctx, "RGetInfoList", [](AdminConsole& a, const ParsedCommand& c) { a.onInfoList(c, false); });
    onConsole(ctx, "RAddInfoList", [](AdminConsole& a, const ParsedCommand& c) { a.onInfoList(c, true); });
    onConsole(ctx, "RDelInfoList", [](AdminConsole& a, const ParsedCommand& c) { a.onDelInfoList(c); });
    onConsole(ctx, "RGetBlack", [](AdminConsole& a, const ParsedCommand& c) { a.onBlack(c); });
    onConsole(ctx, "RAddBlack", [](AdminConsole& a, const ParsedCommand& c) { a.onAddBlack(c); });
    onConsole(ctx, "REditBlack", [](AdminConsole& a, const ParsedCommand& c) { a.onEditBlack(c); });
    onConsole(ctx, "RDelBlack", [](AdminConsole& a, const ParsedCommand& c) { a.onDelBlack(c); });
    onConsole(ctx, "RGetBanners", [](AdminConsole& a, const ParsedCommand& c) {
        a.onBanner(c[toClient::RGetBanners::Name], c[toClient::RGetBanners::Code], c[toClient::RGetBanners::Date], 0);
    });
    onConsole(ctx, "RAddBanner", [](AdminConsole& a, const ParsedCommand& c) {
        a.onBanner(c[toClient::RAddBanner::Name], c[toClient::RAddBanner::Code], c[toClient::RAddBanner::Date], 1);
    });
    onConsole(ctx, "REditBanner", [](AdminConsole& a, const ParsedCommand& c) {
        a.onBanner(c[toClient::REditBanner::Name], c[toClient::REditBanner::Code], c[toClient::REditBanner::Date], 2);
    });
    onConsole(ctx, "RDelBanner", [](AdminConsole& a, const ParsedCommand& c) {
        a.onBanner(c[toClient::RDelBanner::Name], {}, {}, 3);
    });
    alsoToConsole(ctx, "RGetGroups", &AdminConsole::onGroup);
    alsoToConsole(ctx, "RGetRooms", &AdminConsole::onRoom);

    ClientContext* d = &ctx;
    auto previousOpen = contacts::ui().openWindow;
    contacts::ui().openWindow = [d, previousOpen](const QByteArray& window, const QByteArray& arg) {
        if (window == "AdminsPack")
            openConsole(*d);
        else if (previousOpen)
            previousOpen(window, arg);
    };
    rooms::ui().banUser = [d](const QByteArray& nick) { openConsole(*d).console().prepareBan(nick); };
}

} // namespace korvex::admin
