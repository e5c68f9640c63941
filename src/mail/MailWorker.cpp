/*
 * Runs jobs on a dedicated thread: start() queues each job to a context object that lives there,
 * and the job's end is posted back to the owner's thread.
 */
#include "mail/MailWorker.h"

#include <QThread>

namespace korvex::mail {

MailWorker::MailWorker(QObject* parent) : QObject(parent), m_thread(new QThread), m_context(new QObject) {
    m_thread->setObjectName(QStringLiteral("mail"));
    m_context->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

MailWorker::~MailWorker() {
    m_cancel = true;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool MailWorker::start(Job job) {
    if (m_busy) return false;
    m_busy = true;
    m_cancel = false;
    emit busyChanged(true);
    QMetaObject::invokeMethod(m_context, [this, job = std::move(job)] {
        job(m_cancel);
        // Busy clears only when the owner's thread handles this call, so start() keeps refusing
        // until then, not merely until the job returns.
        post([this] {
            m_busy = false;
            emit busyChanged(false);
        });
    });
    return true;
}

void MailWorker::post(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

} // namespace korvex::mail
