// The room window's pictures: the banner strip, paint mode and drawings received in the chat.
#include "chat/SafeHtml.h"
#include "chat/SendBox.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "platform/AppPaths.h"
#include "platform/Colour.h"
#include "rooms/BannerStrip.h"
#include "rooms/GifPicture.h"
#include "rooms/PaintLines.h"
#include "rooms/PaintSurface.h"
#include "rooms/RoomWindow.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QSaveFile>

namespace korvex::rooms {

using platform::AppPaths;

// Puts the banner strip at the top of the window layout, a hidden paint surface right after the
// send box, and the "Paint" button right after the smiley button. It must run after the send box
// and smiley button exist, since it copies the box's height and places widgets by their indexes.
void RoomWindow::buildPictureControls(QBoxLayout* window, QBoxLayout* tools, QBoxLayout* sendRow) {
    session::ClientContext* ctx = &m_ctx;
    m_banner = new BannerStrip(
        m_formName, m_room,
        [ctx](const QByteArray& commandText) { ctx->connection.sendCommandText(commandText); }, this);
    window->insertWidget(0, m_banner);

    m_paint = new PaintSurface(this);
    // The surface takes the send box's maximum height, so switching modes does not change the
    // row's height.
    m_paint->setMaximumHeight(m_sendBox->maximumHeight());
    m_paint->hide();
    sendRow->insertWidget(sendRow->indexOf(m_sendBox) + 1, m_paint, 1);
    // A send request from the surface goes to sendText, the same slot as the Send button.
    connect(m_paint, &PaintSurface::sendRequested, this, &RoomWindow::sendText);
    m_paintButton = new QPushButton("Paint", this);
    m_paintButton->setObjectName("PaintButton");
    m_paintButton->setToolTip("Draw a picture for the room");
    connect(m_paintButton, &QPushButton::clicked, this, &RoomWindow::togglePaint);
    tools->insertWidget(tools->indexOf(m_smileyButton) + 1, m_paintButton);
}

bool RoomWindow::paintMode() const {
    // Paint mode is read from the surface's visibility rather than a separate flag; the surface is
    // hidden at build, so this is false until togglePaint.
    return !m_paint->isHidden();
}

// Swaps the send box and the surface. Entering paint mode takes the pen from the text style
// (colour, and the HTML size as a width, so "2" gives 2) and clears the surface, so a drawing is
// lost when switching back and forth.
void RoomWindow::togglePaint() {
    if (paintMode()) {
        m_paint->hide();
        m_sendBox->show();
        m_paintButton->setText("Paint");
        m_sendBox->setFocus();
        return;
    }
    m_sendBox->hide();
    m_paint->show();
    m_paint->setPen(platform::toQColor(m_style.colour), m_style.size.toInt());
    m_paint->clear();
    m_paintButton->setText("Text");
    m_paint->setFocus();
}

void RoomWindow::sendPicture() {
    // Nothing drawn returns silently. Not connected, the no-text restriction and a failed encoding
    // only set the status line, and the drawing stays on the surface until a send succeeds.
    if (!m_paint->drawn()) return;
    if (!connected()) return setStatusText(QString::fromLatin1(session::kNotSentNotConnected));
    if (m_ctx.state.restrictions.noText) return setStatusText(QString::fromLatin1(kNoTextStatus));
    const QByteArray picture = encodePaintPicture(m_paint->picture());
    if (picture.isEmpty()) return setStatusText("The picture could not be encoded; it was not sent.");
    // The limit counts the encoded bytes, and the warning shows it in whole KB (65536 shows as
    // 64).
    if (picture.size() > kMaxPictureBytes) {
        session::showMessage(session::DialogKind::Warning,
                             QStringLiteral("The picture is too large to send (at most %1 KB). Make the send "
                                            "area smaller or use fewer colours.")
                                 .arg(kMaxPictureBytes / 1024));
        return;
    }
    m_ctx.connection.send(net::toServer::ChatMsg::Room(m_room),
                          net::toServer::ChatMsg::OwnNick(m_ctx.state.ownNick),
                          net::toServer::ChatMsg::Html(paintLabelHtml(m_nameColor, m_ctx.state.ownNick)),
                          net::toServer::ChatMsg::Picture(picture));
    m_paint->clear();
    m_paint->setFocus();
}

void RoomWindow::addPaintLine(const QByteArray& user, const QByteArray& html, const QByteArray& picture) {
    // The label is filtered by the same policy as chat lines. An oversized picture still gets its
    // label with a note, while bytes that do not decode as a picture are dropped with only a log
    // line.
    const QByteArray label = chat::filterMessageHtml(html, *m_policy);
    if (picture.size() > kMaxPictureBytes) {
        qWarning().noquote() << "room" << session::fromAnsi(m_room) << ": picture from"
                             << session::fromAnsi(user) << "refused:" << picture.size() << "bytes";
        appendLine(label + "<i>(a picture larger than " + QByteArray::number(kMaxPictureBytes / 1024) +
                   " KB, not shown)</i><br> ");
        return;
    }
    // The size check above measures the escaped field; decoding and the file use the unescaped
    // bytes.
    const QByteArray bytes = net::unescapeField(picture);
    if (decodePicture(bytes).isNull()) {
        qWarning().noquote() << "room" << session::fromAnsi(m_room) << ": picture from"
                             << session::fromAnsi(user) << "is no picture; not shown";
        return;
    }
    // Each drawing gets its own file in Data/Temp, named from the clock, which the chat line then
    // points to. QSaveFile commits only a complete file, and a failed write drops the line with
    // only a log entry.
    const QString tempDir = AppPaths::pathIn(m_ctx.settings.appDir, "Data/Temp");
    QDir().mkpath(tempDir);
    const QString path = tempDir + '/' +
                         uniquePictureName(tempDir, QDateTime::fromMSecsSinceEpoch(net::Clock::currentMs())) +
                         ".gif";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        qWarning().noquote() << "room picture not stored:" << path << file.errorString();
        return;
    }
    appendLine(paintLineHtml(label, path));
}

} // namespace korvex::rooms
