#pragma once

#include "chat/MessageFormat.h"
#include "chat/TypingNotices.h"
#include "net/RoomValues.h"
#include "rooms/RoomModeration.h"
#include "session/MemoryTable.h"
#include "session/SessionState.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class QBoxLayout;
class QComboBox;
class QLabel;
class QToolButton;
class QListView;
class QMenu;
class QPushButton;

namespace korvex::chat {
class ChatView;
class FaceBox;
class PictureQueue;
class SendBox;
class SmileyTable;
class SmilePanel;
struct HtmlPolicy;
} // namespace korvex::chat
namespace korvex::platform {
class Timer;
}
namespace korvex::session {
class ClientContext;
}

namespace korvex::rooms {

class BannerStrip;
class PaintSurface;
class RoomUserList;

// The status line's answer to a line the "no text" restriction keeps in the send box.
inline constexpr char kNoTextStatus[] = "You may not send text in this room: your line was not sent.";

// The window of one joined room: chat view, send box with its style, the user list, the status line. It is
// registered in the session's RoomWindowRegistry under its window name "chat" + a process-wide number.
class RoomWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHistory = 1000;
    // The window is at least this large, and larger when its controls need it; the right panel (user list
    // and media controls) at least kMinRightPanelWidth and at most half the window wide.
    static constexpr int kMinWidth = 662, kMinHeight = 300, kMinRightPanelWidth = 185;

    // Creates the window for a confirmed join and registers it (the first one while none is registered is the
    // media window).
    RoomWindow(session::ClientContext& ctx, const QByteArray& room, const QByteArray& group,
               QWidget* parent = nullptr);
    ~RoomWindow() override;

    // ---- registry
    static RoomWindow* findByFormName(const QByteArray& formName);
    // The window of a room (its registry entry found ignoring case); it becomes the current entry.
    static RoomWindow* findByRoom(session::ClientContext& ctx, const QByteArray& room);
    // The window of the registry's current entry.
    static RoomWindow* current(session::ClientContext& ctx);
    static QList<RoomWindow*> all(session::ClientContext& ctx); // in table order

    QByteArray windowName() const { return m_formName; }
    QByteArray room() const { return m_room; }
    QByteArray group() const { return m_group; }
    bool isMediaWindow() const { return m_media; }
    bool isOwner() const { return m_owner; }
    void setOwner(bool owner) { m_owner = owner; }
    bool invisible() const { return m_invisible; }
    void setInvisible();
    QByteArray codec() const { return m_codec; }
    // The room's codec from the join reply or a later change; the voice layer applies it.
    void setCodec(const QByteArray& codec);
    // The "My Audio/Video" panel above the user list: empty and hidden until a media layer fills it.
    QWidget* mediaPanel() const { return m_mediaPanel; }
    session::ClientContext& context() const { return m_ctx; }
    // The target chosen by the last user menu (setTarget), with its account type when the list knows it.
    std::optional<session::AccountType> targetType() const { return m_targetType; }
    bool setupPending() const { return m_setupPending; }
    void setSetupPending() { m_setupPending = true; }

    // ---- operations the dispatcher calls
    void addChatLine(const QByteArray& user, const QByteArray& html, bool smileys);
    // A drawing sent to the room: the sender's name label and the picture (field-escaped bytes), kept in a
    // file.
    void addPaintLine(const QByteArray& user, const QByteArray& html, const QByteArray& picture);
    void addSystemLine(const QByteArray& user, const char* event);
    void setTyping(const QByteArray& user, bool stopped);
    void setStatusText(const QString& text);
    QString statusText() const;
    void clearChat();
    // "&Clear My Text Chat": this window only, back to the skin's background.
    void clearMyTextChat();
    void copySelection();
    void setViewCharset(int charset);
    void setSendCharset(int charset);
    int sendCharset() const { return m_sendCharset; }
    // Runs the set-up again (re-join) and refreshes the user list.
    void rejoin();
    // Between a lost connection and the server's answer to the re-join of this window's room.
    bool rejoinPending() const { return m_rejoinPending; }
    void refresh();
    // The user leaves the room: leave messages, exit messages, registry row removed; the window is deleted
    // later.
    void leave();
    // Esc: asks whether to leave the room, and leaves on Yes.
    void askLeave();

    // ---- text
    void sendText();
    QString sendBoxText() const;
    void setSendBoxText(const QString& text);
    // A key typed into the send box (not Enter): sends a typing notice when a burst starts.
    void sendBoxKeyTyped();
    void insertSmiley(int picture);
    // The smiley button: shows the smiley panel above the bottom bar, or hides it.
    void toggleSmilePanel();
    chat::SmilePanel* smilePanelWidget() const { return m_smilePanel; }
    chat::TextStyle& textStyle() { return m_style; }
    QByteArray nameColor() const { return m_nameColor; }
    // "Select My Color": the colour dialog with the custom colours of "Data/customcolor.dat" and the current
    // name colour; pickColour shows the dialog (tests answer it).
    void selectMyColor();
    std::function<QColor(const QColor& initial)> pickColour;
    // Applies a colour chosen for the own name (made legible on the chat background) and saves the style.
    void chooseNameColour(const QColor& chosen);
    void writeConfig() const;
    const QList<QByteArray>& history() const { return m_history; }
    chat::ChatView* view() const { return m_view; }

    // ---- banner and paint
    BannerStrip* banner() const { return m_banner; }
    PaintSurface* paintSurface() const { return m_paint; }
    // "Paint"/"Text": the send area switches between the send box and the drawing surface.
    void togglePaint();
    bool paintMode() const;

    // ---- user list
    RoomUserList& users() const { return *m_users; }
    session::MemoryTable userTable{{"Name", 32}, {"Owner", 1}, {"VCap", 1}, {"SCap", 1}, {"RDot", 1}};
    // userTable rows by name (ignoring case); the name index keeps a room of thousands cheap to fill.
    bool hasUserRow(const QByteArray& name) const { return m_userKeys.contains(name.toLower()); }
    void addUserRow(const QByteArray& name, const QByteArray& owner);
    void removeUserRow(const QByteArray& name);
    // Chooses the menu target; false when the user has no row in userTable.
    bool setTarget(const QByteArray& name);
    QByteArray target() const { return m_target; }
    ChatMenuState menuState() const;
    bool isModeratorHere() const;
    void kick();
    // "Ban": hands a target this user may ban to the administration console's black list.
    void ban();
    void restrictTarget(net::RedDot restriction, bool set);
    void clearTextChatForAll();
    void closeRoomForAll();
    void doubleClickTarget();
    void userDetails();
    // Opens a private message window with the target once that layer provides it.
    std::function<void(const QByteArray& nick)> openMessage;

    // Own states the leaving messages depend on (floor control and cams set them).
    bool handRaised() const;
    bool publishingCam = false;
    // Whether the cam windows stay above other windows (kept with the chat style).
    bool camsOnTop() const { return m_camsOnTop; }
    void setCamsOnTop(bool onTop) { m_camsOnTop = onTop; }

signals:
    // The show handler's set-up ran (first show, or again for a re-join): media connections open now.
    void setUpRun();
    // The server confirmed the join of this open window again: media connections close, set-up follows.
    void rejoinStarted();
    void codecChanged(const QByteArray& codec);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildUi();
    // The banner strip above everything, the "Paint" button in the tools row, the surface beside the send
    // box.
    void buildPictureControls(QBoxLayout* window, QBoxLayout* tools, QBoxLayout* sendRow);
    void sendPicture();
    void fitMinimumSize();
    void limitRightPanel();
    void applySendFont();
    void setUp();
    void reloadView();
    // Adds a finished line to the history (at most kMaxHistory) and to the view.
    void appendLine(const QByteArray& line);
    void rebuildTyping();
    void sendLeaveMessages();
    void unregister();
    void showUserMenu(const QPoint& globalPos, const QModelIndex& index);
    bool connected() const;
    QByteArray stylePath(const char* file) const;

    session::ClientContext& m_ctx;
    QByteArray m_formName, m_room, m_group, m_codec;
    bool m_media = false;
    bool m_owner = false;
    bool m_setupPending = true;
    bool m_setupGuard = false;
    bool m_invisible = false;
    bool m_left = false;
    bool m_rejoinPending = false; // the connection was lost; the re-join is not answered yet
    net::RoomVoiceType m_voiceType = net::RoomVoiceType::Free;
    QList<QByteArray> m_history;
    QSet<QByteArray> m_userKeys;
    chat::TextStyle m_style;
    QByteArray m_nameColor = "#000000";
    int m_sendCharset = 1; // the code page typed text goes out in
    bool m_camsOnTop = false;
    chat::TypingNotices m_typing;
    chat::TypingSender m_typingSender;
    QByteArray m_target, m_targetFlags[net::kRedDotCount]; // flags by RedDot position
    std::optional<session::AccountType> m_targetType;

    chat::ChatView* m_view = nullptr;
    chat::SendBox* m_sendBox = nullptr;
    QListView* m_userView = nullptr;
    QWidget* m_rightPanel = nullptr;
    QWidget* m_mediaPanel = nullptr;
    RoomUserList* m_users = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_smileyButton = nullptr;
    chat::SmilePanel* m_smilePanel = nullptr;
    QToolButton* m_boldButton = nullptr;
    QToolButton* m_italicButton = nullptr;
    QComboBox* m_sizeBox = nullptr;
    chat::FaceBox* m_fontBox = nullptr;
    chat::PictureQueue* m_pictures = nullptr;
    BannerStrip* m_banner = nullptr;
    PaintSurface* m_paint = nullptr;
    QPushButton* m_paintButton = nullptr;
    // Looked up once per window: finding the picture folder reads the directory, too slow for every line.
    std::unique_ptr<chat::SmileyTable> m_smileys;
    std::unique_ptr<chat::HtmlPolicy> m_policy;
    platform::Timer* m_sendTimer = nullptr;
    platform::Timer* m_typingTimer = nullptr;
};

} // namespace korvex::rooms
