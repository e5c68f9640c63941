/*
 * Builds the Show earlier button for a room window and connects it to a chat::EarlierLines pager
 * over the room's stored history. Each stored line is formatted as its HTML followed by a line
 * break. Each click loads one more page and greys the button once the pager is exhausted, and a
 * reset of the history store enables the button again.
 */
#include "rooms/EarlierRoomLines.h"

#include "chat/ChatView.h"
#include "chat/EarlierLines.h"
#include "history/History.h"

#include <QPushButton>

namespace korvex::rooms {

QPushButton* showEarlierButton(QWidget* window, chat::ChatView* view, session::ClientContext& ctx,
                               const QByteArray& room) {
    auto* button = new QPushButton("Show &earlier", window);
    button->setObjectName("ShowEarlier");
    button->setToolTip("Show the room's earlier lines kept on this computer");
    history::History& store = history::History::of(ctx);
    // Lines from now on belong to this visit: the window shows them itself.
    auto* earlier = new chat::EarlierLines(view, store, history::Kind::Room, room,
                                           [](const history::Line& line) { return line.html + "<br> "; },
                                           store.nextId());
    // The pager is the connection's context, so clicks stop loading once it is destroyed.
    // exhausted is read after the load, so the click that brings the last page also greys the
    // button.
    QObject::connect(button, &QPushButton::clicked, earlier, [button, earlier] {
        earlier->loadMore();
        button->setEnabled(!earlier->exhausted());
    });
    // The button is the context of this connection, so the re-enable ends with the button.
    QObject::connect(&store, &history::History::reset, button, [button] { button->setEnabled(true); });
    return button;
}

} // namespace korvex::rooms
