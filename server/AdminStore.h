#pragma once

#include <QByteArray>
#include <QList>

namespace korvex::server {

class Storage;

// The administrators' writes to accounts and announcements that the other stores do not make.
class AdminStore {
public:
    explicit AdminStore(Storage& storage) : m_storage(storage) {}

    // Announcements are the bulletin lines every user gets at logon.
    QList<QByteArray> announcements();
    // False when the very same text is listed already.
    bool addAnnouncement(const QByteArray& text);
    // False when no announcement has exactly this text.
    bool removeAnnouncement(const QByteArray& text);

    void setColour(qint64 accountId, qint64 colour);
    void setFlags(qint64 accountId, const QByteArray& flags);
    // The account and everything it owns in one transaction: the rooms it owns, its contact and block lists,
    // its place on other users' contact lists, its voicemail and invitation counts.
    void deleteAccount(qint64 accountId);

private:
    Storage& m_storage;
};

} // namespace korvex::server
