#pragma once

namespace korvex::session {
class ClientContext;
}

namespace korvex::adverts {

// The notice beside the contact list: when korvex.ini names the advertisement database ([Adverts]), the
// notice shows after logon, comes back when an administrator flips the popup flag (checked every 10 s while
// logged on), and opens from the contact list's "Advertising". Without a database it is simply off.
void installAdverts(session::ClientContext& ctx);

} // namespace korvex::adverts
