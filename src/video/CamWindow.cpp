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

namespace korvex::video {

void CamPicture::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void CamPicture::clear() {
    m_picture = {};
    update();
}

void CamPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), m_picture);
}

CamWindow::CamWindow(int number, QString appDir, QWidget* owner)
    : QWidget(owner, Qt::Window), m_number(number), m_appDir(std::move(appDir)) {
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
    m_users->setCurrentIndex(-1);
}

void CamWindow::addUser(const QByteArray& user) {
    if (m_users->findText(QString::fromLocal8Bit(user), Qt::MatchFixedString) >= 0) return;
    const QByteArray current = chosen();
    m_users->addItem(QString::fromLocal8Bit(user));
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
    if (user.isEmpty() || index < 0) return;
    m_users->setCurrentIndex(index);
    m_picture->clear();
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
    if (m_placed) return;
    m_placed = true;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    if (const auto lines = formats::readLines(positionPath()))
        setGeometry(platform::restoreGeometryLines(geometry(), *lines, screenSize));
}

void CamWindow::closeEvent(QCloseEvent* event) {
    if (closing) closing(*this);
    event->accept();
}

} // namespace korvex::video
