#include "session/CommandDispatcher.h"

namespace korvex::session {

bool CommandDispatcher::dispatch(const net::ParsedCommand& cmd) const {
    bool known = false;
    if (const auto screens = m_screens.find(cmd.name); screens != m_screens.end()) {
        known = true;
        for (size_t i = 0; i < screens->second.size(); ++i)
            if (screens->second[i](cmd)) return true;
    }
    const auto listeners = m_listeners.find(cmd.name);
    if (listeners == m_listeners.end()) return known;
    // By index: a listener added by a running one runs too, after it.
    for (size_t i = 0; i < listeners->second.size(); ++i) listeners->second[i](cmd);
    return true;
}

} // namespace korvex::session
