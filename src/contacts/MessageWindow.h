#pragma once

#include "chat/ChatStyleFile.h"
#include "chat/FaceBox.h"
#include "chat/MessageFormat.h"
#include "chat/SendBox.h"
#include "chat/TypingNotices.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace korvex::platform {
class Timer;
}
namespace korvex::session {
class ClientContext;
}

namespace korvex::chat {
class ChatView;
class EarlierLines;
class PictureQueue;
} // namespace korvex::chat

namespace korvex::contacts {

// The conversation with one peer: history view, typing box with style controls, status line with delivery and
// typing notices. At most one window per peer is opened from the contact list; the session's
// MessageWindowRegistry maps peers to windows by window name.
class MessageWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHistory = 1000;

    MessageWindow(session::ClientContext& ctx, const QByteArray& peer, bool online, QWidget* parent = nullptr);
    ~MessageWindow() override;

    // Opens (or brings forward) the window of peer, found ignoring case.
    static MessageWindow* openMessageWindow(session::ClientContext& ctx, const QByteArray& peer, bool online);
    // The window with that window name, nullptr when none.
    static MessageWindow* findByFormName(const QByteArray& formName);
    static QList<MessageWindow*> allWindows();

    QByteArray windowName() const { return m_formName; }
    QByteArray Peer() const { return m_peer; }
    void setPeer(const QByteArray& peer);
    bool peerOnline() const { return m_peerOnline; }
    void setPeerOnline(bool online);
    bool minimized() const { return m_minimized; }
    bool isAttentionActive() const;

    void addMessageLine(const QByteArray& sender, const QByteArray& html);
    const QList<QByteArray>& history() const { return m_history; }
    void startFlash();
    void stopFlash();
    bool flashing() const;
    void initMessageWindow();
    void setTyping(const QByteArray& nick, bool stopped);
    void setStatus(const QString& text, const QColor& colour);
    QString statusText() const;
    QColor statusColor() const;

    // Send, Enter, Alt+S.
    void send();
    // The server answers every "PrivMsg" in order: "RPrivMsg" naming the window when it takes the message,
    // "TechMsg" saying why when it does not. These keep the windows waiting for an answer, oldest first.
    static void messageAnswered(const QByteArray& formName);
    // A refusal answers the oldest waiting window, whose status line then shows it instead of "Sending...".
    static void messageRefused(const QString& text);
    void clearMyTextChat();
    void setViewCharset(int charset);
    void setSendCharset(int charset);
    int sendCharset() const { return m_sendCharset; }
    const chat::TextStyle& textStyle() const { return m_style; }

    chat::ChatView* view;
    chat::SendBox* memo;
    QToolButton* boldButton;
    QToolButton* italicButton;
    QComboBox* sizeBox;
    QToolButton* colorButton;
    chat::FaceBox* fontBox;
    QToolButton* smileButton;
    QWidget* smileyPicker;
    QPushButton* sendButton;
    QPushButton* closeButton;
    QToolButton* blockButton;
    QToolButton* addButton;
    QToolButton* fileButton;
    QLabel* statusLabel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Files dragged onto the window (or its text boxes) are offered to the peer; false when the drag holds no
    // local file.
    bool offerDroppedFiles(QEvent* event);
    // The status line shows that the connection is lost (or that a text was refused for it).
    bool isNotConnectedStatus() const;
    void buildUi();
    void buildSmileyPicker();
    void saveStyle();
    void savePlacement();
    void applyMemoFont();
    void typingKey();
    void refreshTyping();
    void flashTick();
    QIcon normalIcon() const;
    QVariant imageFor(const QUrl& url);

    session::ClientContext& m_ctx;
    QByteArray m_formName;
    QByteArray m_peer;
    bool m_peerOnline = true;
    bool m_minimized = false;
    bool m_busy = false;
    bool m_firstShow = true;
    bool m_flashPhase = false;
    chat::TextStyle m_style;
    chat::ChatStyleFile m_styleFile;
    QList<QByteArray> m_history;
    int m_sendCharset = 1; // the code page typed text goes out in
    chat::TypingNotices m_typists;
    chat::TypingSender m_typingSender;
    platform::Timer* m_flashTimer;
    platform::Timer* m_typingTimer;
    platform::Timer* m_enterTimer;
    chat::PictureQueue* m_pictures;
    chat::EarlierLines* m_earlier;
    QColor m_statusColor;
};

} // namespace korvex::contacts
