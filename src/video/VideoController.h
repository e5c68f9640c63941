#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QFrame;

namespace korvex::platform {
class Timer;
}
namespace korvex::rooms {
class RoomWindow;
}
namespace korvex::session {
class ClientContext;
class MediaConnection;
} // namespace korvex::session

namespace korvex::video {

class Camera;
class CamPicture;
class CamWindow;
class CameraSettingsWindow;

inline constexpr char kCaptureErrorText[] = "Could not initialise video capture device.";
inline constexpr int kCamWindowCount = 6;

// The video side of the media room window: its video connection, publishing the own camera, the six cam
// windows and the list of the room's users whose cam is on. It lives as a child of the room window and adds
// its row (buttons, status, own preview) to the window's "My Audio/Video" panel.
class VideoController : public QObject {
    Q_OBJECT
public:
    explicit VideoController(rooms::RoomWindow& window);
    ~VideoController() override;

    static VideoController* of(rooms::RoomWindow& window);

    // ---- connection
    session::MediaConnection& connection() const { return *m_connection; }
    // Opens the connection to the video port (the window's set-up).
    void setUp();
    // One tick of the ping: reconnects a lost connection, sends the keep-alive handshake when due.
    void ping();

    // ---- publishing
    bool publishing() const { return m_camera != nullptr; }
    // "Start Publish" / "Stop Publish".
    void togglePublishing();
    void stopPublishing();
    // One capture tick: grabs, compresses and sends one picture.
    void captureTick();
    int captureIntervalMs() const;
    void setCaptureInterval(int ms);
    QPushButton* publishButton() const { return m_publishButton; }
    CamPicture* preview() const { return m_preview; }
    Camera* camera() const { return m_camera.get(); }

    // ---- viewing
    // "View": the first free cam window, or nullptr (and the warning) when all six are open.
    CamWindow* openCamWindow();
    CamWindow* camWindow(int number) const;
    QList<CamWindow*> camWindows() const;
    const QList<QByteArray>& videoUsers() const { return m_videoUsers; }
    // A user's cam is on (announced, or named in the answer to "GetVideoUsers"); windows showing him ask for
    // his pictures again.
    void videoUserOn(const QByteArray& user);
    void videoUserOff(const QByteArray& user);
    bool isVideoUser(const QByteArray& user) const;
    // Pictures decoded from received frames (those for no cam window are dropped before decoding).
    qint64 decodedFrames() const { return m_decodedFrames; }

    // ---- own restrictions
    // "no video" or "not all" set: publishing stops and the cam row hides; both clear: it shows.
    void applyRestrictions();
    CameraSettingsWindow* openSettings();
    QWidget* panel() const { return m_panel; }

private:
    void onConnected();
    void onDisconnected();
    void onFrame(const QByteArray& frame);
    void startPublishing();
    void setStayOnTop(bool onTop);
    void showIndicator(bool complete);
    void buildPanel();
    // The user picked in the room window's user list, if any.
    QByteArray selectedUser() const;
    void placeFirstCamWindow(CamWindow& cam) const;

    rooms::RoomWindow& m_window;
    session::ClientContext& m_ctx;
    session::MediaConnection* m_connection = nullptr;
    platform::Timer* m_captureTimer = nullptr;
    platform::Timer* m_pingTimer = nullptr;
    platform::Timer* m_indicatorTimer = nullptr;
    std::unique_ptr<Camera> m_camera;
    QList<QByteArray> m_videoUsers;
    std::array<QPointer<CamWindow>, kCamWindowCount> m_cams;
    QPointer<CameraSettingsWindow> m_settings;
    bool m_setUp = false;
    bool m_destroying = false;
    qint64 m_decodedFrames = 0;

    QWidget* m_panel = nullptr;
    QPushButton* m_publishButton = nullptr;
    QPushButton* m_viewButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QLabel* m_status = nullptr;
    QFrame* m_indicator = nullptr;
    CamPicture* m_preview = nullptr;
};

// Attaches a controller to every new media room window and chains the handlers of "VCapON", "VCapOFF" and
// "SetRDot" behind the room layer's.
void registerVideoHandlers(session::ClientContext& ctx);

} // namespace korvex::video
