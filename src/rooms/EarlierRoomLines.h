#pragma once

#include <QByteArray>
#include <QWidget>

class QPushButton;

namespace korvex::session {
class ClientContext;
}
namespace korvex::chat {
class ChatView;
}

namespace korvex::rooms {

// "Show earlier": the room window shows the lines of the current visit only; the button puts the room's
// stored lines from before the visit above them, a page a click (and a page each time the view is then
// scrolled up at the top). It greys out once there is nothing more.
QPushButton* showEarlierButton(QWidget* window, chat::ChatView* view, session::ClientContext& ctx,
                               const QByteArray& room);

} // namespace korvex::rooms
