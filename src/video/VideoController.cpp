#include "video/VideoController.h"

#include "net/Clock.h"
#include "net/MediaPackets.h"
#include "net/Protocol.h"
#include "platform/Timer.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "session/MediaConnection.h"
#include "video/CamWindow.h"
#include "video/Camera.h"
#include "video/CameraSettingsWindow.h"
#include "video/JpegCodec.h"
#include "video/VideoSettings.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

namespace korvex::video {

namespace {

constexpr int kIndicatorMs = 250;
constexpr int kPingMs = 1000;
// A cam window opened after others sits this far right of and below the last one passed.
constexpr int kCascade = 20;
constexpr int kBesideRoomWindow = 6;

} // namespace

VideoController::VideoController(rooms::RoomWindow& window)
    : QObject(&window), m_window(window), m_ctx(window.context()) {
    setObjectName(QStringLiteral("VideoController"));
    m_connection = new session::MediaConnection(this);
    m_connection->setHandshake([this] {
        return net::buildVideoHandshake({m_window.room(), m_ctx.state.ownNick});
    });
    connect(m_connection, &session::MediaConnection::connected, this, &VideoController::onConnected);
    connect(m_connection, &session::MediaConnection::disconnected, this, &VideoController::onDisconnected);
    connect(m_connection, &session::MediaConnection::frameReceived, this, &VideoController::onFrame);

    m_captureTimer = new platform::Timer(kDefaultCaptureIntervalMs, this);
    connect(m_captureTimer, &platform::Timer::fired, this, &VideoController::captureTick);
    m_pingTimer = new platform::Timer(kPingMs, this);
    connect(m_pingTimer, &platform::Timer::fired, this, &VideoController::ping);
    m_indicatorTimer = new platform::Timer(kIndicatorMs, this);
    connect(m_indicatorTimer, &platform::Timer::fired, this, [this] {
        m_indicatorTimer->setEnabled(false);
        m_indicator->hide();
    });

    buildPanel();
    connect(&m_window, &rooms::RoomWindow::setUpRun, this, &VideoController::setUp);
    connect(&m_window, &rooms::RoomWindow::rejoinStarted, this, [this] { m_connection->close(); });
    // The room window goes: its cam windows go with it, and nothing it does any more is announced.
    connect(&m_window, &QObject::destroyed, this, [this] { m_destroying = true; });
}

VideoController::~VideoController() {
    m_destroying = true;
    // The room window announces a running cam as stopped when it leaves (publishingCam).
    if (m_camera) m_camera->stop();
    for (const QPointer<CamWindow>& cam : m_cams)
        if (cam) {
            cam->closing = nullptr;
            delete cam.data();
        }
    delete m_settings.data();
}

VideoController* VideoController::of(rooms::RoomWindow& window) {
    return window.findChild<VideoController*>(QStringLiteral("VideoController"), Qt::FindDirectChildrenOnly);
}

void VideoController::buildPanel() {
    QWidget* host = m_window.mediaPanel();
    m_panel = new QWidget(host);
    m_panel->setObjectName(QStringLiteral("VideoRow"));
    m_publishButton = new QPushButton(QStringLiteral("Start Publish"), m_panel);
    m_publishButton->setObjectName(QStringLiteral("VCapBut"));
    m_viewButton = new QPushButton(QStringLiteral("View"), m_panel);
    m_viewButton->setObjectName(QStringLiteral("VShowBut"));
    m_settingsButton = new QPushButton(QStringLiteral("Video"), m_panel);
    m_settingsButton->setObjectName(QStringLiteral("VOptBut"));
    m_settingsButton->setToolTip(QStringLiteral("Video Setup"));
    m_status = new QLabel(QStringLiteral("Cam off"), m_panel);
    m_status->setObjectName(QStringLiteral("VideoStat"));
    m_indicator = new QFrame(m_panel);
    m_indicator->setObjectName(QStringLiteral("shpVideoStatus"));
    m_indicator->setFixedSize(10, 10);
    m_indicator->setAutoFillBackground(true);
    m_indicator->hide();
    m_preview = new CamPicture(m_panel);
    m_preview->setObjectName(QStringLiteral("VCapture"));
    m_preview->setMinimumSize(160, 120);

    // "Start Publish" on a row of its own and the two short buttons beside each other: the three side by side
    // need more than the 185 pixels the right panel keeps at least.
    auto* buttons = new QGridLayout;
    buttons->addWidget(m_publishButton, 0, 0, 1, 2);
    buttons->addWidget(m_viewButton, 1, 0);
    buttons->addWidget(m_settingsButton, 1, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_indicator);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview, 1);
    layout->addLayout(statusRow);
    layout->addLayout(buttons);
    if (host->layout()) host->layout()->addWidget(m_panel);
    host->show();

    connect(m_publishButton, &QPushButton::clicked, this, &VideoController::togglePublishing);
    connect(m_viewButton, &QPushButton::clicked, this, &VideoController::openCamWindow);
    connect(m_settingsButton, &QPushButton::clicked, this, &VideoController::openSettings);
    applyRestrictions();
}

// ---- connection

void VideoController::setUp() {
    m_setUp = true;
    m_connection->setTarget(QString::fromLatin1(m_ctx.settings.commandHost()),
                            quint16(m_ctx.state.videoPort));
    m_connection->open();
    setCaptureInterval(video::captureIntervalMs(m_ctx.settings.appDir));
    m_pingTimer->setEnabled(true);
    applyRestrictions();
}

void VideoController::ping() {
    if (m_destroying || !m_setUp) return;
    if (!m_connection->isOpen()) {
        // Reconnecting while the session is away would only be refused: the server binds a video connection
        // to a logged-on member of the room.
        if (m_ctx.canSend() && !m_window.rejoinPending()) m_connection->open();
        return;
    }
    // An idle viewer says it is still there; the handshake itself counts as activity, so once a minute.
    if (!m_captureTimer->enabled() && m_connection->keepAliveDue(net::Clock::currentMs()))
        m_connection->sendHandshake();
}

void VideoController::onConnected() {
    m_status->setText(QStringLiteral("Cam on"));
    for (CamWindow* cam : camWindows())
        cam->clearPicture();
    // The server forgets what a viewer watched when his connection ended. Its answer names every cam that is
    // on, and each one an open window shows is asked for again then (videoUserOn); asking before would be
    // refused for a publisher who is not back yet.
    m_ctx.connection.send(net::toServer::GetVideoUsers::Room(m_window.room()),
                          net::toServer::GetVideoUsers::OwnNick(m_ctx.state.ownNick));
}

void VideoController::onDisconnected() {
    if (publishing()) stopPublishing();
    m_status->setText(QStringLiteral("Cam off"));
    m_captureTimer->setEnabled(false);
    if (m_destroying) return;
    for (CamWindow* cam : camWindows())
        cam->clearPicture();
    session::MemoryTable& users = m_window.userTable;
    for (int row = 0; row < users.recordCount(); ++row) {
        users.setRecNo(row);
        users.setValue("VCap", "0");
        m_window.users().setCamFlag(users.value("Name").trimmed(), false);
    }
}

void VideoController::onFrame(const QByteArray& frame) {
    if (m_destroying) return;
    const auto parsed = net::parseVideoFrame(frame);
    if (!parsed || parsed->user.isEmpty()) return;
    QList<CamWindow*> showing;
    for (CamWindow* cam : camWindows())
        if (cam->chosen().compare(parsed->user, Qt::CaseInsensitive) == 0) showing << cam;
    // Pictures nobody shows are not worth decoding.
    if (showing.isEmpty()) return;
    const QImage picture = decodeJpeg(parsed->jpeg);
    if (picture.isNull()) return;
    ++m_decodedFrames;
    for (CamWindow* cam : showing)
        cam->showPicture(picture);
}

// ---- publishing

int VideoController::captureIntervalMs() const {
    return m_captureTimer->interval();
}

void VideoController::setCaptureInterval(int ms) {
    m_captureTimer->setInterval(ms);
}

void VideoController::togglePublishing() {
    if (publishing())
        stopPublishing();
    else
        startPublishing();
}

void VideoController::startPublishing() {
    const session::Restrictions& r = m_ctx.state.restrictions;
    if (!m_connection->isConnected() || r.noVideo || r.all) return;
    const CameraConfig config = CameraConfig::load(m_ctx.settings.appDir).value_or(CameraConfig{});
    std::unique_ptr<Camera> camera = makeCamera(config.device, QString::fromLocal8Bit(m_ctx.state.ownNick));
    QString error;
    if (!camera->start(config.size.isValid() ? config.size : kDefaultPictureSize, &error)) {
        // The next start goes back to the defaults.
        CameraConfig::remove(m_ctx.settings.appDir);
        session::showMessage(session::DialogKind::Error, QString::fromLatin1(kCaptureErrorText));
        return;
    }
    m_camera = std::move(camera);
    m_captureTimer->setEnabled(true);
    m_publishButton->setText(QStringLiteral("Stop Publish"));
    m_window.publishingCam = true;
    m_ctx.connection.send(net::toServer::VCapON::OwnNick(m_ctx.state.ownNick),
                          net::toServer::VCapON::Room(m_window.room()));
}

void VideoController::stopPublishing() {
    if (!m_camera) return;
    m_camera->stop();
    m_camera.reset();
    m_captureTimer->setEnabled(false);
    m_publishButton->setText(QStringLiteral("Start Publish"));
    m_window.publishingCam = false;
    m_preview->clear();
    m_ctx.connection.send(net::toServer::VCapOFF::OwnNick(m_ctx.state.ownNick),
                          net::toServer::VCapOFF::Room(m_window.room()));
}

void VideoController::captureTick() {
    if (!m_camera || !m_connection->isConnected()) return;
    const QImage picture = m_camera->grab();
    if (picture.isNull()) return;
    const QByteArray jpeg = encodeJpeg(picture, kCamJpegQuality);
    if (jpeg.isEmpty()) return;
    const QByteArray frame = net::buildVideoFrame(jpeg, m_ctx.state.ownNick);
    // The socket takes the length header and the frame; anything less is a send that did not go through.
    const qint64 sent = m_connection->sendFrame(frame);
    showIndicator(sent >= frame.size());
    m_preview->setPicture(picture);
}

void VideoController::showIndicator(bool complete) {
    QPalette palette = m_indicator->palette();
    palette.setColor(QPalette::Window, complete ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00));
    m_indicator->setPalette(palette);
    m_indicator->show();
    m_indicatorTimer->setEnabled(true);
}

// ---- viewing

CamWindow* VideoController::camWindow(int number) const {
    return number >= 1 && number <= kCamWindowCount ? m_cams[std::size_t(number - 1)].data() : nullptr;
}

QList<CamWindow*> VideoController::camWindows() const {
    QList<CamWindow*> list;
    for (const QPointer<CamWindow>& cam : m_cams)
        if (cam) list << cam.data();
    return list;
}

QByteArray VideoController::selectedUser() const {
    // The entry the user last clicked in the room's user list, else the one his last user menu was for.
    if (const auto* list = m_window.findChild<QAbstractItemView*>(QStringLiteral("VTS"))) {
        const QModelIndex current = list->currentIndex();
        if (current.isValid() && current.row() < m_window.users().count())
            return m_window.users().at(current.row()).name;
    }
    return m_window.target();
}

void VideoController::placeFirstCamWindow(CamWindow& cam) const {
    // Beside the room window on its right; where the screen ends there, on its left; the window itself keeps
    // the rest on the screen when it is shown.
    const QRect room = m_window.frameGeometry();
    QPoint at(room.right() + 1 + kBesideRoomWindow, std::min(room.top(), 0));
    if (const QScreen* screen = m_window.screen()) {
        const QRect area = screen->availableGeometry();
        const int leftOfRoom = room.left() - kBesideRoomWindow - cam.width();
        if (at.x() + cam.width() > area.right() + 1 && leftOfRoom >= area.left()) at.setX(leftOfRoom);
        at.setY(std::max(at.y(), area.top()));
    }
    cam.move(at);
}

CamWindow* VideoController::openCamWindow() {
    int free = -1;
    CamWindow* lastPassed = nullptr;
    for (int i = 0; i < kCamWindowCount && free < 0; ++i) {
        if (m_cams[std::size_t(i)])
            lastPassed = m_cams[std::size_t(i)];
        else
            free = i;
    }
    if (free < 0) {
        session::showMessage(session::DialogKind::Warning,
                             QStringLiteral("A maximum of %1 cam windows is allowed.").arg(kCamWindowCount));
        return nullptr;
    }
    const int number = free + 1;
    auto* cam = new CamWindow(number, m_ctx.settings.appDir, &m_window);
    m_cams[std::size_t(free)] = cam;
    if (lastPassed)
        cam->move(lastPassed->x() + kCascade, lastPassed->y() + kCascade);
    else
        placeFirstCamWindow(*cam);
    cam->setUsers(m_videoUsers);
    cam->choiceChanged = [this](CamWindow& window, const QByteArray& user) {
        m_ctx.connection.send(net::toServer::VCapFrom::OwnNick(m_ctx.state.ownNick),
                              net::toServer::VCapFrom::Publisher(user),
                              net::toServer::VCapFrom::Slot(QByteArray::number(window.number())));
    };
    cam->stayOnTopToggled = [this](bool onTop) { setStayOnTop(onTop); };
    cam->closing = [this](CamWindow& window) {
        if (m_destroying) return;
        // A closed window watches nothing any more: the server stops sending its pictures.
        if (!window.chosen().isEmpty())
            m_ctx.connection.send(net::toServer::VCapFrom::OwnNick(m_ctx.state.ownNick),
                                  net::toServer::VCapFrom::Slot(QByteArray::number(window.number())));
        m_cams[std::size_t(window.number() - 1)] = nullptr;
    };
    cam->setStayOnTop(m_window.camsOnTop());
    cam->show();
    // "View" with a user picked in the room's list opens on his cam when it is on.
    if (const QByteArray user = selectedUser(); !user.isEmpty() && isVideoUser(user)) cam->choose(user);
    return cam;
}

void VideoController::setStayOnTop(bool onTop) {
    m_window.setCamsOnTop(onTop);
    for (CamWindow* cam : camWindows())
        cam->setStayOnTop(onTop);
}

bool VideoController::isVideoUser(const QByteArray& user) const {
    return std::any_of(m_videoUsers.begin(), m_videoUsers.end(),
                       [&](const QByteArray& u) { return u.compare(user, Qt::CaseInsensitive) == 0; });
}

void VideoController::videoUserOn(const QByteArray& user) {
    if (!isVideoUser(user)) m_videoUsers << user;
    for (CamWindow* cam : camWindows()) {
        cam->addUser(user);
        // A window still showing him (his cam came back after the server or a connection was lost, with no
        // "VCapOFF" between) asks for his pictures again: the server knows nothing of the old choice.
        if (cam->chosen().compare(user, Qt::CaseInsensitive) == 0)
            m_ctx.connection.send(net::toServer::VCapFrom::OwnNick(m_ctx.state.ownNick),
                                  net::toServer::VCapFrom::Publisher(cam->chosen()),
                                  net::toServer::VCapFrom::Slot(QByteArray::number(cam->number())));
    }
}

void VideoController::videoUserOff(const QByteArray& user) {
    m_videoUsers.removeIf([&](const QByteArray& u) { return u.compare(user, Qt::CaseInsensitive) == 0; });
    if (m_destroying) return;
    // Gone from every list, not only from the windows that showed him: nobody can choose a cam that is off.
    for (CamWindow* cam : camWindows())
        cam->removeUser(user);
}

// ---- restrictions and settings

void VideoController::applyRestrictions() {
    const session::Restrictions& r = m_ctx.state.restrictions;
    const bool allowed = !r.noVideo && !r.all;
    if (!allowed && publishing()) stopPublishing();
    m_panel->setVisible(allowed);
}

CameraSettingsWindow* VideoController::openSettings() {
    if (!m_settings) {
        m_settings = new CameraSettingsWindow(m_ctx.settings.appDir, &m_window);
        m_settings->intervalChanged = [this](int ms) { setCaptureInterval(ms); };
        m_settings->cameraChanged = [this](const CameraConfig&) {
            // A running camera moves to the new device at once.
            if (!publishing()) return;
            stopPublishing();
            startPublishing();
        };
        m_settings->closeCamera = [this] { stopPublishing(); };
    }
    m_settings->show();
    m_settings->raise();
    return m_settings;
}

// ---- handlers

void registerVideoHandlers(session::ClientContext& ctx) {
    // The hook serves every context (it asks the window for its own), so it is added once per process.
    static bool attached = false;
    if (!std::exchange(attached, true))
        rooms::ui().windowCreated.append([](rooms::RoomWindow& window) {
            if (window.isMediaWindow()) new VideoController(window);
        });
    session::ClientContext* d = &ctx;
    auto& dispatcher = ctx.connection.dispatcher;
    // The room layer, installed first, keeps its lists; the cams follow.
    dispatcher.on([d](net::toClient::VCapON::View c) {
        if (rooms::RoomWindow* w = rooms::RoomWindow::findByRoom(*d, c[net::toClient::VCapON::Room]))
            if (VideoController* v = VideoController::of(*w)) v->videoUserOn(c[net::toClient::VCapON::User]);
    });
    dispatcher.on([d](net::toClient::VCapOFF::View c) {
        if (rooms::RoomWindow* w = rooms::RoomWindow::findByRoom(*d, c[net::toClient::VCapOFF::Room]))
            if (VideoController* v = VideoController::of(*w))
                v->videoUserOff(c[net::toClient::VCapOFF::User]);
    });
    dispatcher.on([d](net::toClient::SetRDot::View c) {
        if (c[net::toClient::SetRDot::User] != d->state.ownNick) return;
        for (rooms::RoomWindow* w : rooms::RoomWindow::all(*d))
            if (VideoController* v = VideoController::of(*w)) v->applyRestrictions();
    });
}

} // namespace korvex::video
