#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

namespace korvex::platform {
class Timer;
}

namespace korvex::adverts {

class AdDatabase;

// The notice's push: every 10 seconds the popup flag is read; when it differs from the value seen last time
// and the notice window is hidden, the page address is loaded again and the window asked to show. The first
// check after start reports any value, since nothing was seen before. A database that does not answer keeps
// the page as it is: one log line when it goes away, one when it is back.
class AdNotice : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 10000;

    explicit AdNotice(AdDatabase& database, QObject* parent = nullptr);

    void start();
    void stop();
    // One check now (the timer's work). A check still waiting for the database is not doubled.
    void check();
    // Loads the address and asks for the window whatever the flag (the contact list was shown).
    void showNow();
    // Whether the notice window is visible now; a visible one ignores a change but its value is kept.
    std::function<bool()> windowVisible;

    QByteArray url() const { return m_url; }
    QByteArray flag() const { return m_flag; }
    bool reachable() const { return m_reachable; }

signals:
    void showRequested(const QByteArray& url);
    // A check ended (changed: the flag differed from the one seen before).
    void checked(bool changed);

private:
    void loadAndShow();
    void noteFailure(const QByteArray& error);

    AdDatabase& m_db;
    platform::Timer* m_timer;
    QByteArray m_url, m_flag;
    bool m_checking = false;
    bool m_reachable = true;
};

} // namespace korvex::adverts
