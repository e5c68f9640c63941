#pragma once

#include "net/Command.h"

#include <QByteArray>
#include <QHashFunctions>
#include <deque>
#include <functional>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace korvex::session {

namespace detail {
// The command a listener is for, read from the type of its last parameter (a net::CommandView).
template <class... Arguments>
using LastOf = std::remove_cvref_t<std::tuple_element_t<sizeof...(Arguments) - 1, std::tuple<Arguments...>>>;
template <class Listener>
struct ListenerArgument : ListenerArgument<decltype(&Listener::operator())> {};
template <class Owner, class Result, class... Arguments>
struct ListenerArgument<Result (Owner::*)(Arguments...) const> {
    using View = LastOf<Arguments...>;
};
template <class Owner, class Result, class... Arguments>
struct ListenerArgument<Result (Owner::*)(Arguments...)> {
    using View = LastOf<Arguments...>;
};
template <class Result, class... Arguments> struct ListenerArgument<Result (*)(Arguments...)> {
    using View = LastOf<Arguments...>;
};
} // namespace detail

// From a command's name to everyone who listens for it. Each layer subscribes to the commands it needs when it
// is installed (registerSessionHandlers, and the contacts, rooms, ... registrations of the layers above):
//
//     dispatcher.on([d](toClient::ChatMsg::View c) { ... c[toClient::ChatMsg::Room] ... });
//
// The command comes from the listener's parameter type, so nothing names it by string and a listener reads
// only its own command's fields. Every listener of a command runs, in the order of subscription. A screen runs
// before them: it sees the command first and, by returning true, takes it for itself (the refusal of a room
// re-join is the rooms layer's alone, never a box). Unknown names are ignored.
class CommandDispatcher {
public:
    using Handler = std::function<void(const net::ParsedCommand&)>;
    using Screen = std::function<bool(const net::ParsedCommand&)>;

    template <class Listener>
    void on(Listener listener) {
        using View = typename detail::ListenerArgument<Listener>::View;
        add(View::Command::name,
            [listener = std::move(listener)](const net::ParsedCommand& c) { listener(View(c)); });
    }
    template <class Listener>
    void screen(Listener screen) {
        using View = typename detail::ListenerArgument<Listener>::View;
        m_screens[QByteArray(View::Command::name)].push_back(
            [screen = std::move(screen)](const net::ParsedCommand& c) -> bool { return screen(View(c)); });
    }

    // A listener by name, for the handlers that still take the untyped command.
    void add(const QByteArray& name, Handler handler) { m_listeners[name].push_back(std::move(handler)); }
    bool has(const QByteArray& name) const { return m_listeners.contains(name) || m_screens.contains(name); }
    // Runs the screens, then (unless one took it) every listener; false when nobody knows the name.
    bool dispatch(const net::ParsedCommand& cmd) const;

private:
    struct NameHash {
        size_t operator()(const QByteArray& name) const { return qHash(name); }
    };
    // A listener may subscribe another while a command is dispatched (a window opened by a reply): the map's
    // nodes and a deque's elements stay where they are when something is added, so the running loop and the
    // running listener are never moved under it.
    template <class Function>
    using Table = std::unordered_map<QByteArray, std::deque<Function>, NameHash>;
    Table<Handler> m_listeners;
    Table<Screen> m_screens;
};

} // namespace korvex::session
