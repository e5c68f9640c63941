/*
 * Shows a notice web page as Qt rich text. NoticeView fetches the page with QNetworkAccessManager
 * and answers the document's image requests by starting downloads. Each decoded image is cached
 * under its resolved URL, and the layout is redone when one arrives. Page and picture requests
 * share get, which sets a transfer timeout and a size cap. AdNoticeWindow holds the view at a
 * fixed geometry and hides itself instead of closing.
 */
#include "adverts/AdNoticeWindow.h"

#include "platform/WebAddress.h"

#include <QCloseEvent>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextDocument>

namespace korvex::adverts {

namespace {
// A notice page with its pictures is a few hundred kilobytes; more is cut off.
constexpr qint64 kMaxDownloadBytes = 4 * 1024 * 1024;

QNetworkReply* get(QNetworkAccessManager* network, const QUrl& url) {
    QNetworkRequest request(url);
    // Gives up on a transfer that stays idle for 20000 ms, that is 20 seconds.
    request.setTransferTimeout(20000);
    QNetworkReply* reply = network->get(request);
    // The announced total is ignored, so the 4 MiB cut applies even when the server gives no
    // length.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDownloadBytes) reply->abort();
    });
    return reply;
}
} // namespace

NoticeView::NoticeView(QWidget* parent) : QTextBrowser(parent), m_network(new QNetworkAccessManager(this)) {
    setObjectName("WebBrowser1");
    // The browser never follows links itself; clicks are resolved against the current page and
    // handed to the platform.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { platform::openWebAddress(m_page.resolved(link).toString()); });
}

void NoticeView::navigate(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // Invalid addresses and schemes other than http and https are dropped without a message.
    if (!url.isValid() || (scheme != "http" && scheme != "https")) return;
    QNetworkReply* reply = get(m_network, url);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qWarning().noquote() << "notice page" << url.toString() << reply->errorString();
            return;
        }
        // Only a successful reply replaces the page; the picture cache and the list of requests
        // start over for it.
        m_page = url;
        m_pictures.clear();
        m_asked.clear();
        document()->setBaseUrl(url);
        setHtml(QString::fromUtf8(reply->readAll()));
        emit pageShown();
    });
}

QVariant NoticeView::loadResource(int type, const QUrl& name) {
    // Other resource types, such as stylesheets, are answered empty and never fetched.
    if (type != QTextDocument::ImageResource) return {};
    const QUrl url = m_page.resolved(name);
    if (const auto it = m_pictures.constFind(url); it != m_pictures.constEnd()) return *it;
    const QString scheme = url.scheme().toLower();
    // A URL already requested is not asked for again, even if that request failed, so a broken
    // picture stays missing for the life of the page.
    if ((scheme != "http" && scheme != "https") || m_asked.contains(url)) return {};
    m_asked.insert(url, true);
    QNetworkReply* reply = get(m_network, url);
    // The page is captured so that a picture arriving after navigation to another page is thrown
    // away.
    const QUrl page = m_page;
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, name, page] {
        reply->deleteLater();
        if (page != m_page) return;
        QImage image;
        if (reply->error() != QNetworkReply::NoError || !image.loadFromData(reply->readAll())) return;
        m_pictures.insert(url, image);
        // Registered under the name the document asked for, so its next lookup finds the picture
        // without calling loadResource.
        document()->addResource(QTextDocument::ImageResource, name, image);
        // The layout was made without the picture's size.
        document()->markContentsDirty(0, document()->characterCount());
        viewport()->update();
        emit pictureArrived();
    });
    return {};
}

AdNoticeWindow::AdNoticeWindow(QWidget* parent) : QWidget(parent, Qt::Dialog), m_view(new NoticeView(this)) {
    setObjectName("frmAdds");
    setWindowTitle("Korvex Notice");
    resize(530, 452);
    m_view->setGeometry(8, 8, 513, 385);
}

void AdNoticeWindow::showNotice(const QByteArray& url, const QWidget* anchor) {
    // Placed only when hidden, so a visible window is not moved. For example, an anchor at x 900
    // puts the window at x 365, at the anchor's top and height, keeping its own width.
    if (anchor && !isVisible()) setGeometry(anchor->x() - 535, anchor->y(), width(), anchor->height());
    m_view->navigate(QUrl::fromEncoded(url));
    show();
}

void AdNoticeWindow::closeEvent(QCloseEvent* event) {
    // The close is refused and the window hidden, so the same widget and view are reused on the
    // next show.
    event->ignore();
    hide();
}

} // namespace korvex::adverts
