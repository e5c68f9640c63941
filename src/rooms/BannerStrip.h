#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

namespace korvex::platform {
class Timer;
}

namespace korvex::rooms {

// The banner strip across the top of a room window (65 pixels high, hidden until the first picture), with
// the 468 x 60 picture centred in it. It keeps the room window's banner cycle: "GetBanner" at set-up and
// when the rotation period ends, "ShowBanner" once per shown picture, "ClickBanner" once per banner. The
// picture is fetched over HTTP(S) and decoded in memory; a failed download leaves the strip as it was.
class BannerStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 65, kPictureWidth = 468, kPictureHeight = 60;
    // Larger downloads are cut off: a banner is a few kilobytes, not a reason to fill memory.
    static constexpr qint64 kMaxDownloadBytes = 1024 * 1024;

    // Sends one command text, as net::buildCommand makes it.
    using Send = std::function<void(const QByteArray& commandText)>;
    BannerStrip(const QByteArray& windowName, const QByteArray& room, Send send, QWidget* parent = nullptr);

    // A new set-up of the window: the cycle starts again with request "0".
    void start();
    // "Banner": next request parameter, image and click addresses, rotation seconds (field 4 as sent), id.
    void showBanner(const QByteArray& next, const QByteArray& imageUrl, const QByteArray& clickUrl,
                    const QByteArray& seconds, const QByteArray& bannerId);
    // A click on the picture: the address opens in the browser, and the first click of a banner is reported.
    void click();

    QByteArray request() const { return m_request; }
    QByteArray bannerId() const { return m_bannerId; }
    QByteArray imageUrl() const { return m_imageUrl; }
    QByteArray clickUrl() const { return m_clickUrl; }
    bool rotating() const;
    // The picture shown (null before the first).
    QImage picture() const { return m_picture; }
    // Opens an address in the browser (tests replace it).
    std::function<void(const QString& address)> openAddress;

signals:
    // A picture arrived and is shown; or a download ended without a picture.
    void pictureShown();
    void downloadFailed(const QString& why);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "GetBanner" with the request parameter of the last "Banner" ("0" at first).
    void requestBanner();
    void fetch();
    void finished(QNetworkReply* reply);
    void centre();

    QByteArray m_windowName, m_room;
    Send m_send;
    QByteArray m_request = "0", m_bannerId, m_imageUrl, m_clickUrl;
    bool m_clickReported = false;
    QImage m_picture;
    QWidget* m_inner = nullptr;
    QLabel* m_label = nullptr;
    platform::Timer* m_timer = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
};

} // namespace korvex::rooms
