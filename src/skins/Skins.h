#pragma once

namespace korvex::session {
class ClientContext;
}

namespace korvex::skins {

// The skin settings given again to every open window that follows the skin: the windows with the program's
// style sheet, and the contact list with its own colours.
void applySkinEverywhere(const session::ClientContext& ctx);

// The contact list's "Skin Editor" (one window, freed when closed).
void installSkins(session::ClientContext& ctx);

} // namespace korvex::skins
