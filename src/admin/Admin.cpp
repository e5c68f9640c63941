#include "admin/Admin.h"

#include "admin/AdminConsole.h"
#include "admin/AdminConsoleWindow.h"
#include "admin/AdvertisementDatabaseStore.h"
#include "session/PasswordKeyring.h"
#include "contacts/Contacts.h"
#include "net/Protocol.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"

#include <QPointer>

namespace korvex::admin {

using session::ClientContext;
namespace toClient = net::toClient;

namespace {

QPointer<AdminConsoleWindow> g_console;
AdvertisementStore* g_ads = nullptr;

// A listener that runs only while the console exists: listenWhileOpen([](AdminConsole&, toClient::X::View)).
template <class Handler>
void listenWhileOpen(ClientContext& ctx, Handler handler) {
    using View = typename session::detail::ListenerArgument<Handler>::View;
    ctx.connection.dispatcher.on([handler](View c) {
        if (g_console) handler(g_console->console(), c);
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
    // "Get URL" and "Send Popup" when korvex.ini names the advertisement database; the store goes with the
    // context.
    if (auto store = AdvertisementDatabaseStore::fromIni(ctx.settings.iniPath(), session::makeDesktopKeyring())) {
        store->setParent(&ctx);
        setAdvertisementStore(store.release());
    }
    // The console fills its group and room boxes from the same replies the room layer lists.
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetGroups::View c) { a.onGroup(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetRooms::View c) { a.onRoom(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetAInfo::View c) { a.onAInfo(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetOnLineCount::View c) { a.onOnLineCount(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetInfoList::View c) {
        a.onInfoList(c[toClient::RGetInfoList::Text], false);
    });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RAddInfoList::View c) {
        a.onInfoList(c[toClient::RAddInfoList::Text], true);
    });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RDelInfoList::View c) { a.onDelInfoList(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetBlack::View c) { a.onBlack(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RAddBlack::View c) { a.onAddBlack(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::REditBlack::View c) { a.onEditBlack(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RDelBlack::View c) { a.onDelBlack(c); });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RGetBanners::View c) {
        a.onBanner(c[toClient::RGetBanners::Name], c[toClient::RGetBanners::Code], c[toClient::RGetBanners::Date], 0);
    });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RAddBanner::View c) {
        a.onBanner(c[toClient::RAddBanner::Name], c[toClient::RAddBanner::Code], c[toClient::RAddBanner::Date], 1);
    });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::REditBanner::View c) {
        a.onBanner(c[toClient::REditBanner::Name], c[toClient::REditBanner::Code], c[toClient::REditBanner::Date], 2);
    });
    listenWhileOpen(ctx, [](AdminConsole& a, toClient::RDelBanner::View c) {
        a.onBanner(c[toClient::RDelBanner::Name], {}, {}, 3);
    });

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
