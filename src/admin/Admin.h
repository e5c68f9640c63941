#pragma once

#include <QByteArray>

namespace korvex::session {
class ClientContext;
}

namespace korvex::admin {

class AdminConsole;
class AdminConsoleWindow;
class AdvertisementStore;

// The console's answers in the dispatcher (dropped while no console is open), "Admins Pack" in the main
// window's menu and "Ban" in the room window's user menu.
void installAdmin(session::ClientContext& ctx);

// The one console, created on first use and shown; closing it frees it.
AdminConsoleWindow& openConsole(session::ClientContext& ctx);
// The open console, or null.
AdminConsoleWindow* openedConsole();

// The advertisement database the "Advertising" page's "Get URL" and "Send Popup" use (not owned; null: those
// buttons are hidden).
void setAdvertisementStore(AdvertisementStore* store);

} // namespace korvex::admin
