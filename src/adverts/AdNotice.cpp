/*
 * Runs the notice's checks. The timer's fired signal calls check, which asks the database for the
 * flag; a change may then lead to loadAndShow fetching the address. Both answers arrive later
 * through callbacks, which a QPointer guards. m_checking keeps checks from overlapping, and
 * m_reachable makes logging happen only on a change of state.
 */
#include "adverts/AdNotice.h"

#include "adverts/AdDatabase.h"
#include "platform/Timer.h"

#include <QDebug>
#include <QPointer>

namespace korvex::adverts {

AdNotice::AdNotice(AdDatabase& database, QObject* parent)
    : QObject(parent), m_db(database), m_timer(new platform::Timer(kCheckIntervalMs, this)) {
    connect(m_timer, &platform::Timer::fired, this, &AdNotice::check);
}

void AdNotice::start() {
    m_timer->setEnabled(true);
}

void AdNotice::stop() {
    m_timer->setEnabled(false);
}

void AdNotice::noteFailure(const QByteArray& error) {
    if (m_reachable)
        qWarning().noquote() << "advertisement database unreachable:" << QString::fromUtf8(error);
    m_reachable = false;
}

void AdNotice::check() {
    // A slow database, which can hold a query for several seconds, makes later timer ticks skip
    // rather than queue up.
    if (m_checking) return;
    m_checking = true;
    QPointer<AdNotice> self(this);
    m_db.readFlag([self](bool ok, const QByteArray& value) {
        if (!self) return;
        self->m_checking = false;
        if (!ok) {
            self->noteFailure(value);
            emit self->checked(false);
            return;
        }
        if (!self->m_reachable) qInfo() << "advertisement database reachable again";
        self->m_reachable = true;
        // m_flag starts empty, so a first answer of "OFF" counts as changed; an empty first
        // answer, from a missing row, does not.
        const bool changed = value != self->m_flag;
        self->m_flag = value;
        // An unset windowVisible counts as hidden.
        if (changed && !(self->windowVisible && self->windowVisible())) self->loadAndShow();
        emit self->checked(changed);
    });
}

void AdNotice::showNow() {
    loadAndShow();
}

void AdNotice::loadAndShow() {
    QPointer<AdNotice> self(this);
    m_db.loadUrl([self](bool ok, const QByteArray& value) {
        if (!self) return;
        if (!ok) return self->noteFailure(value);
        // An empty address keeps the one shown before, and showRequested is still emitted with it.
        if (!value.isEmpty()) self->m_url = value;
        emit self->showRequested(self->m_url);
    });
}

} // namespace korvex::adverts
