/*
 * Runs the single room banner editor and the client side of the banner commands. open() reuses the
 * one editor kept in a guarded pointer, refills it from a room window's visible banner and ties it
 * to that window. updateBanner() asks for confirmation, then sends the edited addresses.
 * registerBannerHandlers() routes incoming "Banner" commands to the matching room window's strip
 * and installs the menu hook that opens the editor.
 */
#include "rooms/RoomBannerEditor.h"

#include "net/Command.h"
#include "net/Protocol.h"
#include "rooms/BannerStrip.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Skin.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvex::rooms {

using session::fromAnsi;
using session::toAnsi;

namespace {

// Holds the one editor; because it is a QPointer, it becomes null once the dialog deletes itself
// on close, so the next open() builds a new one.
QPointer<RoomBannerEditor>& current() {
    static QPointer<RoomBannerEditor> editor;
    return editor;
}

} // namespace

RoomBannerEditor::RoomBannerEditor(session::ClientContext& ctx) : QDialog(nullptr), m_ctx(ctx) {
    setObjectName("RoomBannerForm");
    setWindowTitle("Room Banner");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout;
    m_roomLabel = new QLabel(this);
    form->addRow("Room Name:", m_roomLabel);
    m_image = new QLineEdit(this);
    m_image->setMinimumWidth(360);
    form->addRow("Banner Image URL:", m_image);
    m_click = new QLineEdit(this);
    form->addRow("Banner Click URL:", m_click);
    auto* update = new QPushButton("&Update Banner", this);
    connect(update, &QPushButton::clicked, this, &RoomBannerEditor::updateBanner);
    auto* exit = new QPushButton("E&xit", this);
    connect(exit, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(update);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

RoomBannerEditor* RoomBannerEditor::instance() {
    return current();
}

RoomBannerEditor* RoomBannerEditor::open(session::ClientContext& ctx, RoomWindow& window) {
    if (!current()) current() = new RoomBannerEditor(ctx);
    RoomBannerEditor* e = current();
    const BannerStrip* strip = window.banner();
    // A hidden or missing strip leaves both fields empty, so the editor never shows the addresses
    // of a banner that is no longer displayed.
    const bool shown = strip && strip->isVisible();
    e->m_image->setText(shown ? fromAnsi(strip->imageUrl()) : QString());
    e->m_click->setText(shown ? fromAnsi(strip->clickUrl()) : QString());
    e->m_room = window.room();
    e->m_roomLabel->setText(fromAnsi(window.room()));
    e->m_windowName = window.windowName();
    // The editor goes with the room window it was opened for.
    connect(&window, &QObject::destroyed, e, [e, name = window.windowName()] {
        if (e->m_windowName == name) e->close();
    });
    shell::applySkin(e, ctx);
    e->show();
    e->raise();
    return e;
}

void RoomBannerEditor::updateBanner() {
    // The answer arrives later through a callback, so the editor is watched by a QPointer; if it
    // was closed and deleted in the meantime, nothing is sent.
    QPointer<RoomBannerEditor> self(this);
    session::showMessage(
        session::DialogKind::Confirmation, "The room banner will be updated.\r\rContinue?", [self](bool yes) {
            if (!yes || !self) return;
            namespace out = net::toServer::SetRoomBanner;
            // Both addresses are converted with toAnsi and then field-escaped; the room and window
            // name are sent as stored.
            self->m_ctx.connection.send(out::Room(self->m_room),
                                        out::ImageUrl(net::escapeField(toAnsi(self->m_image->text()))),
                                        out::ClickUrl(net::escapeField(toAnsi(self->m_click->text()))),
                                        out::Window(self->m_windowName));
            // The editor is hidden, not closed, so WA_DeleteOnClose does not destroy it and the
            // same instance serves the next open().
            self->hide();
        });
}

void registerBannerHandlers(session::ClientContext& ctx) {
    session::ClientContext* d = &ctx;
    ctx.connection.dispatcher.on([d](net::toClient::Banner::View c) {
        using namespace net::toClient;
        // The window is looked up by room first and by its form name only when no room matches;
        // without a window or a banner strip, the command is dropped.
        RoomWindow* f = RoomWindow::findByRoom(*d, c[Banner::Room]);
        if (!f) f = RoomWindow::findByFormName(c[Banner::Window]);
        if (!f || !f->banner()) return;
        f->banner()->showBanner(c[Banner::Next], c[Banner::ImageUrl], c[Banner::ClickUrl], c[Banner::Seconds],
                                c[Banner::BannerId]);
    });
    // The first argument is ignored; the editor opens only when a window for the room exists.
    ui().editRoomBanner = [d](const QByteArray&, const QByteArray& room) {
        if (RoomWindow* f = RoomWindow::findByRoom(*d, room)) RoomBannerEditor::open(*d, *f);
    };
}

} // namespace korvex::rooms
