#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;

namespace korvex::adverts {

// The page view: Qt's rich-text browser with the page's pictures fetched over the network (they appear as
// they arrive) and links opened in the user's browser, never inside.
class NoticeView : public QTextBrowser {
    Q_OBJECT
public:
    explicit NoticeView(QWidget* parent = nullptr);
    // Fetches the page and shows it; a page that does not come keeps the one shown.
    void navigate(const QUrl& url);
    QUrl pageUrl() const { return m_page; }
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void pageShown();
    void pictureArrived();

private:
    QNetworkAccessManager* m_network;
    QUrl m_page;
    QHash<QUrl, QImage> m_pictures;
    QHash<QUrl, bool> m_asked;
};

// "Korvex Notice": 530 x 452 with the page at 8, 8 (513 x 385); beside the contact list. Closing only hides
// it; the next show or a flag change brings it back.
class AdNoticeWindow : public QWidget {
    Q_OBJECT
public:
    explicit AdNoticeWindow(QWidget* parent = nullptr);
    NoticeView* view() const { return m_view; }
    // Shows the page at url, placed left of the anchor window (its left - 535, its top, its height) when
    // there is one.
    void showNotice(const QByteArray& url, const QWidget* anchor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    NoticeView* m_view;
};

} // namespace korvex::adverts
