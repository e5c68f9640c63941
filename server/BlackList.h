#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>

#include <optional>

namespace korvex::server {

class Storage;

// Bans: each entry names a user and may carry the address, network card and machine he used; a logon or a
// registration matching any of them is refused until the entry's last day has passed. One entry per name;
// the server's operators may also ban an address or machine alone.
class BlackList {
public:
    struct Entry {
        QByteArray name, ip, mac, pcId;
        QDate expiry; // last day the ban holds; invalid = for ever
    };

    explicit BlackList(Storage& storage) : m_storage(storage) {}

    QList<Entry> entries();
    // Adds the entry, replacing an older one for the same name (ignoring case) when it has a name.
    void add(const Entry& entry);
    // False when the name has no entry.
    bool setExpiry(const QByteArray& name, const QDate& expiry);
    bool remove(const QByteArray& name);
    std::optional<Entry> entry(const QByteArray& name);
    // Whether an entry in force on `today` matches any of the given values; empty values match nothing.
    // One indexed look-up per value.
    bool matches(const QByteArray& name, const QByteArray& ip, const QByteArray& mac, const QByteArray& pcId,
                 const QDate& today);

private:
    Storage& m_storage;
};

} // namespace korvex::server
