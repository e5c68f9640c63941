#pragma once

#include <QString>

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

// The About box's text (rich text): the program's version, the Qt version it was built with and runs on, the
// server it talks to and whether it is connected, and a link to the service's site.
QString aboutText(session::ClientContext& ctx);
// Shows it through the dialogs service.
void showAbout(session::ClientContext& ctx);

} // namespace korvex::shell
