/*
 * Runs the cam slot windows: each shows the pictures of one chosen user on a black CamPicture,
 * above a user list, a clear button and a stay-on-top toggle. Choices, toggles and closing are
 * reported through the choiceChanged, stayOnTopToggled and closing callbacks, which the owner
 * sets. A window restores its saved geometry on its first show and keeps itself on screen. It
 * writes the geometry back to "Data/cam<number>.dat" when it is destroyed, which WA_DeleteOnClose
 * makes happen after closing.
 */
#include "video/CamWindow.h"

#include "formats/LineFile.h"
#include "platform/AppPaths.h"
#include "platform/WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace korvex::video {

QString camStoppedNote(const QByteArray& user) {
    return QString::fromLocal8Bit(user) + QStringLiteral(" stopped the cam");
}

void CamPicture::setPicture(const QImage& picture) {
    m_picture = picture;
    m_note.clear();
    update();
}

void CamPicture::clear() {
    m_picture = {};
    m_note.clear();
    update();
}

void CamPicture::setNote(const QString& note) {
    m_note = note;
    update();
}

void CamPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) {
        // With no picture and no note, only the black fill is drawn.
        if (m_note.isEmpty()) return;
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, m_note);
        return;
    }
    // Smoothing off gives nearest-neighbour scaling. The picture is stretched to the whole widget,
    // so the aspect ratio follows the window.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), m_picture);
}

CamWindow::CamWindow(int number, QString appDir, QWidget* owner)
    : QWidget(owner, Qt::Window), m_number(number), m_appDir(std::move(appDir)) {
    // Closing deletes the window, and its destructor saves the geometry.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("View Cam #%1").arg(number));
    setObjectName(QStringLiteral("CamWindow%1").arg(number));
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumSize(kMaxWidth, kMaxHeight);
    resize(200, 180);

    m_picture = new CamPicture(this);
    m_picture->setObjectName(QStringLiteral("camImage"));
    m_users = new QComboBox(this);
    m_users->setObjectName(QStringLiteral("CamBox"));
    m_clearButton = new QPushButton(QStringLiteral("X"), this);
    m_clearButton->setObjectName(QStringLiteral("MBut"));
    m_clearButton->setToolTip(QStringLiteral("Clear"));
    m_clearButton->setFixedWidth(24);
    m_onTop = new QToolButton(this);
    m_onTop->setObjectName(QStringLiteral("sbStayonTop"));
    m_onTop->setCheckable(true);
    m_onTop->setText(QStringLiteral("^"));
    m_onTop->setToolTip(QStringLiteral("Stay on Top"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_users, 1);
    bar->addWidget(m_clearButton);
    bar->addWidget(m_onTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_picture, 1);
    layout->addLayout(bar);

    // A choice counts when the list closes on a user (the user picked one), not while it is filled.
    connect(m_users, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) choose(m_users->itemText(index).toLocal8Bit());
    });
    connect(m_clearButton, &QPushButton::clicked, this, &CamWindow::clearChoice);
    connect(m_onTop, &QToolButton::clicked, this, [this](bool on) {
        if (stayOnTopToggled) stayOnTopToggled(on);
    });
}

CamWindow::~CamWindow() {
    QFile file(positionPath());
    // If the file cannot be opened, the position is simply not saved.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(platform::geometryLines(geometry()));
}

QString CamWindow::positionPath() const {
    return platform::AppPaths::pathIn(m_appDir, QStringLiteral("Data/cam%1.dat").arg(m_number));
}

QByteArray CamWindow::chosen() const {
    return m_users->currentText().toLocal8Bit();
}

void CamWindow::setUsers(const QList<QByteArray>& users) {
    m_users->clear();
    for (const QByteArray& u : users)
        m_users->addItem(QString::fromLocal8Bit(u));
    // Filling a combo box selects its first entry; -1 keeps the slot empty until the user picks.
    m_users->setCurrentIndex(-1);
}

void CamWindow::addUser(const QByteArray& user) {
    // MatchFixedString compares without case, so names that differ only in case are treated as one
    // entry.
    if (m_users->findText(QString::fromLocal8Bit(user), Qt::MatchFixedString) >= 0) return;
    const QByteArray current = chosen();
    m_users->addItem(QString::fromLocal8Bit(user));
    // Adding to an empty list would select the new entry; if nothing was chosen, the slot stays
    // empty. No choice is announced here.
    if (current.isEmpty()) m_users->setCurrentIndex(-1);
}

void CamWindow::removeUser(const QByteArray& user) {
    const int index = m_users->findText(QString::fromLocal8Bit(user), Qt::MatchFixedString);
    if (index < 0) return;
    const bool shown = index == m_users->currentIndex();
    m_users->removeItem(index);
    // The list moves its selection to a neighbour when the selected entry goes; that is no choice the user
    // made.
    if (shown) {
        m_users->setCurrentIndex(-1);
        m_picture->clear();
        m_picture->setNote(camStoppedNote(user));
    }
}

QList<QByteArray> CamWindow::users() const {
    QList<QByteArray> list;
    for (int i = 0; i < m_users->count(); ++i)
        list << m_users->itemText(i).toLocal8Bit();
    return list;
}

void CamWindow::choose(const QByteArray& user) {
    const int index = m_users->findText(QString::fromLocal8Bit(user), Qt::MatchFixedString);
    // An unknown or empty user changes nothing and announces nothing.
    if (user.isEmpty() || index < 0) return;
    m_users->setCurrentIndex(index);
    m_picture->clear();
    // The old picture is cleared, so the previous user's last picture does not show until the new
    // user's first one arrives.
    if (choiceChanged) choiceChanged(*this, chosen());
}

void CamWindow::clearChoice() {
    const bool hadChoice = !chosen().isEmpty();
    m_users->setCurrentIndex(-1);
    m_picture->clear();
    // The server keeps sending what a slot shows until it is told the slot is empty.
    if (hadChoice && choiceChanged) choiceChanged(*this, {});
}

bool CamWindow::stayOnTop() const {
    return m_onTop->isChecked();
}

void CamWindow::setStayOnTop(bool onTop) {
    m_onTop->setChecked(onTop);
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown) show(); // changing the flags hides a window
}

void CamWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placement happens only on the first show; later shows keep wherever the user moved the
    // window.
    if (m_placed) return;
    m_placed = true;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024 by 768 size is used to check the saved geometry.
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    if (const auto lines = formats::readLines(positionPath()))
        setGeometry(platform::restoreGeometryLines(geometry(), *lines, screenSize));
    keepOnScreen();
}

void CamWindow::keepOnScreen() {
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen) screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame as the platform reports it (none where it is not known yet); geometry() is the inside.
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect frame = geometry().marginsAdded(margins);
    // Left and top win over right and bottom: a window larger than the screen shows its title bar.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (QPoint(x, y) != frame.topLeft())
        setGeometry(QRect(QPoint(x + margins.left(), y + margins.top()), geometry().size()));
}

void CamWindow::closeEvent(QCloseEvent* event) {
    // The callback runs while the window is still whole, before accept lets it close and be
    // deleted.
    if (closing) closing(*this);
    event->accept();
}

} // namespace korvex::video
