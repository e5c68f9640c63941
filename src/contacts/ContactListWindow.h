#pragma once

#include "shell/Icons.h"
#include "shell/MainWindowApi.h"

#include <QByteArray>
#include <QMenu>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QAction;
class QMenuBar;
class QToolButton;
class QTreeView;

namespace korvex::platform {
class Timer;
}
namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

class ContactTreeModel;

// Where the main window goes: the stored size and place ("position.dat": width, height, left, top as unsigned
// 16-bit little-endian values) when they fit the work area, else flush with its bottom or right edge.
QRect placeMainWindow(const std::optional<QByteArray>& positionFile, const QRect& workArea, QSize size);
QByteArray encodePosition(const QRect& geometry);

// The state picture of a contact line: blocked, else an unread message in its window, else online or offline.
shell::ContactState contactState(session::ClientContext& ctx, const QByteArray& name, bool online);

// Draws the contact tree: headers with their counts, status picture, bold contacts, colours, blocked marks.
// Names too long for the list end in "..." and show whole in their tooltip.
class ContactDelegate : public QStyledItemDelegate {
public:
    ContactDelegate(session::ClientContext& ctx, ContactTreeModel& model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where a name starts in its line (after the state picture).
    static constexpr int kTextLeft = 34;

private:
    session::ClientContext& m_ctx;
    ContactTreeModel& m_model;
};

// A one-line panel scrolling a text from right to left; Finished when the text has left the panel.
class BulletinPanel : public QWidget {
    Q_OBJECT
public:
    explicit BulletinPanel(QWidget* parent = nullptr);
    void start(const QString& text);
    void stop();
    bool running() const;
    QString text() const { return m_text; }
signals:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_offset = 0;
    platform::Timer* m_timer;
};

// The contact list window: menus, toolbar, contact tree, bulletin and voicemail indicator.
class ContactListWindow : public QWidget, public shell::MainWindowApi {
    Q_OBJECT
public:
    explicit ContactListWindow(session::ClientContext& ctx, QWidget* parent = nullptr);
    ~ContactListWindow() override;

    // MainWindowApi
    QWidget* widget() override { return this; }
    void setAdminsPackVisible(bool visible) override;
    void restartPresence(const QByteArray& listedName, const QByteArray& country,
                         const QByteArray& colourText) override;
    void repaintList() override;
    void deactivateInfoPanel() override;

    void setContactFlag(const QByteArray& name, const QByteArray& contactFlag);
    void setContactColor(const QByteArray& name, std::uint32_t colour);
    QByteArray contactCaption(const QByteArray& name) const;
    void applySkin();

    bool bulletinRunning() const;
    void startBulletin(const QByteArray& text);
    // A mouse button released over the node (or nowhere): selection and popup menu rules.
    // menuAt: where a menu opens (the pointer); none: below the row, as for the keyboard.
    void nodeReleased(const QModelIndex& index, Qt::MouseButton button, std::optional<QPoint> menuAt = {});
    void nodeDoubleClicked();
    // Fills the popup menus' visibility for the user (as they would be shown).
    void fillOnlineMenu(const QByteArray& name);
    void fillOfflineMenu(const QByteArray& name);
    // The close button of the frame: hide, ask, maybe end.
    void closeButtonClicked();
    void voicemailTick();

    ContactTreeModel* tree;
    QTreeView* userListView;
    BulletinPanel* bulletinPanel;
    QMenuBar* mainMenu;
    QAction* adminsPack;
    QToolButton* voicemailButton;
    QMenu* onlineMenu;
    QMenu* offlineMenu;
    struct UserMenu {
        QAction* caption;
        QAction* sendMessage;
        QAction* sendVoicemail;
        QAction* userInfo;
        QAction* delCList;
        QAction* addCList;
        QAction* invite;
        QAction* block;
        QAction* unblock;
    };
    UserMenu online{}, offline{};
    QByteArray selectedOnline, selectedOffline;
    int voicemailPhase = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildUserMenu(QMenu* menu, UserMenu& items, bool online);
    void firstShow();
    // Places the window (with its frame, as far as it is known) on the work area: the stored position when
    // there is one, else the bottom right corner.
    void placeOnWorkArea();
    void bulletinFinished();
    QString positionPath() const;
    bool connected() const;

    session::ClientContext& m_ctx;
    bool m_firstShow = true;
    std::optional<QByteArray> m_storedPosition; // the position file's bytes, read on the first show
    bool m_framePending = false;                // shown, but the window manager has not framed it yet
    bool m_closing = false;
    int m_voicemailTicks = 0;
    platform::Timer* m_voicemailTimer;
};

} // namespace korvex::contacts
