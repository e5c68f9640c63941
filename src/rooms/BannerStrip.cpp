/*
 * Runs the banner cycle of one room window: it asks the server for a banner, downloads the picture
 * the answer names, shows it scaled inside a fixed-size centred label, and reports showings and
 * clicks through the injected send function. start resets the request parameter and asks at once.
 * showBanner stores the answer's addresses, starts the download and arms the single-shot timer,
 * whose firing sends the next GetBanner. Only the download held in m_reply is current, and
 * finished drops any reply that has since been replaced.
 */
#include "rooms/BannerStrip.h"

#include "formats/LineFile.h"
#include "net/Protocol.h"
#include "platform/Timer.h"
#include "platform/WebAddress.h"
#include "rooms/GifPicture.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QUrl>

namespace korvex::rooms {

BannerStrip::BannerStrip(const QByteArray& windowName, const QByteArray& room, Send send, QWidget* parent)
    : QWidget(parent), m_windowName(windowName), m_room(room), m_send(std::move(send)),
      m_timer(new platform::Timer(1000, this)), m_network(new QNetworkAccessManager(this)) {
    setObjectName("Panel7");
    setFixedHeight(kStripHeight);
    m_inner = new QWidget(this);
    m_inner->setObjectName("Panel8");
    m_inner->setFixedSize(kPictureWidth, kPictureHeight);
    m_label = new QLabel(m_inner);
    m_label->setObjectName("Banner1");
    m_label->setGeometry(0, 0, kPictureWidth, kPictureHeight);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->installEventFilter(this);
    // The default opener ignores the result of openWebAddress, so a click address that is not
    // openable does nothing.
    openAddress = [](const QString& address) { platform::openWebAddress(address); };
    // Each Banner answer arms the timer again, so one answer leads to at most one further request.
    m_timer->setSingleShot(true);
    connect(m_timer, &platform::Timer::fired, this, [this] {
        // Disabled before the request, so rotating() reads false until the next showBanner arms
        // the timer again.
        m_timer->setEnabled(false);
        requestBanner();
    });
    hide();
}

void BannerStrip::start() {
    // A pending rotation is cancelled so that the restart does not produce a second GetBanner.
    m_timer->setEnabled(false);
    m_request = "0";
    requestBanner();
}

void BannerStrip::requestBanner() {
    namespace out = net::toServer::GetBanner;
    m_send(net::buildCommand(out::Request(m_request), out::Window(m_windowName), out::Room(m_room)));
}

bool BannerStrip::rotating() const {
    return m_timer->enabled();
}

void BannerStrip::showBanner(const QByteArray& next, const QByteArray& imageUrl, const QByteArray& clickUrl,
                             const QByteArray& seconds, const QByteArray& bannerId) {
    m_request = next;
    m_bannerId = bannerId;
    m_imageUrl = imageUrl;
    m_clickUrl = clickUrl;
    // The download starts before the timer is armed, and the rotation does not depend on whether
    // the download succeeds.
    fetch();
    const int period = formats::safeNumber(seconds);
    // Example: "30" arms the timer for 30000 ms. A period of 0 or less leaves the timer untouched.
    // Because the timer disabled itself when it fired, no further GetBanner follows until start.
    if (period > 0) {
        m_timer->setInterval(period * 1000);
        m_timer->setEnabled(true);
    }
}

void BannerStrip::fetch() {
    // The banner the running download was for is no longer current; its reply ends silently.
    if (QNetworkReply* old = m_reply) {
        // m_reply is cleared before abort, so when finished runs for the aborted reply it sees the
        // reply is not current and returns without reporting anything.
        m_reply = nullptr;
        old->abort();
    }
    // An empty image address cancels the old download and shows nothing new: the previous picture
    // stays and no failure is signalled.
    if (m_imageUrl.isEmpty()) return;
    const QUrl url = QUrl::fromEncoded(m_imageUrl);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https")) {
        qWarning().noquote() << "banner: not a web address:" << QString::fromLatin1(m_imageUrl);
        emit downloadFailed(QStringLiteral("not a web address"));
        return;
    }
    QNetworkRequest request(url);
    // The download is aborted after 20 seconds without data moving.
    request.setTransferTimeout(20000);
    // Redirects are followed except those going from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // The reply is the connection's context, so the size guard ends with the reply. A download
    // aborted past 1 MiB arrives in finished with an error, and because it is still current it is
    // reported as a failure.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDownloadBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void BannerStrip::finished(QNetworkReply* reply) {
    // deleteLater keeps the reply usable until this function returns.
    reply->deleteLater();
    if (reply != m_reply) return; // replaced by a newer banner
    m_reply = nullptr;
    const QString address = reply->url().toString();
    QString why;
    QImage image;
    // There are two ways to fail: a network error, or bytes that decodePicture refuses, which
    // include pictures declared larger than 4096 pixels.
    if (reply->error() != QNetworkReply::NoError)
        why = reply->errorString();
    else if (image = decodePicture(reply->readAll()); image.isNull())
        why = QStringLiteral("not a picture");
    if (!why.isEmpty()) {
        // The strip keeps what it showed; nothing is reported for a banner nobody saw.
        qWarning().noquote() << "banner:" << address << why;
        emit downloadFailed(why);
        return;
    }
    m_picture = image;
    // A new picture starts a new banner, so its first click is reported again.
    m_clickReported = false;
    m_label->setPixmap(QPixmap::fromImage(
        image.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    centre();
    show();
    // ShowBanner goes out only after a picture is actually on screen, once per successful
    // download.
    m_send(net::buildCommand(net::toServer::ShowBanner::BannerId(m_bannerId)));
    emit pictureShown();
}

void BannerStrip::click() {
    // The browser opens on every click, and only the report to the server is limited to one per
    // banner. A caller may empty openAddress to open nothing.
    if (!m_clickUrl.isEmpty() && openAddress) openAddress(QString::fromLatin1(m_clickUrl));
    if (m_clickReported) return;
    m_clickReported = true;
    m_send(net::buildCommand(net::toServer::ClickBanner::BannerId(m_bannerId)));
}

void BannerStrip::centre() {
    // Example: in an 800-wide strip the 468-wide picture sits at x 166, and (65 - 60) / 2 puts it
    // at y 2.
    m_inner->move((width() - m_inner->width()) / 2, (height() - m_inner->height()) / 2);
}

void BannerStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    centre();
}

bool BannerStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_picture.isNull()) {
        click();
        // Returning true consumes the release so that the label does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace korvex::rooms
