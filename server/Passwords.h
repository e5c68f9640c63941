#pragma once

#include <QByteArray>

namespace korvex::server {

// The two operations that cost a password hash. Both may run on any thread, several at once; the server runs
// them on its hashing pool, and tests put in one that waits until they let it go.
class PasswordHasher {
public:
    virtual ~PasswordHasher() = default;
    // Throws std::runtime_error when the hash cannot be computed.
    virtual QByteArray hash(const QByteArray& password) const = 0;
    virtual bool verify(const QByteArray& hash, const QByteArray& password) const = 0;
};

// Password hashes in libsodium's self-describing string form (Argon2id, salt and cost inside the string).
class Passwords : public PasswordHasher {
public:
    // minimal = the library's lowest cost; only for test beds and benchmarks that register thousands of
    // users.
    explicit Passwords(bool minimal = false);

    // Throws std::runtime_error when the library cannot allocate the memory the cost asks for.
    QByteArray hash(const QByteArray& password) const override;
    bool verify(const QByteArray& hash, const QByteArray& password) const override;

private:
    unsigned long long m_ops;
    size_t m_mem;
};

} // namespace korvex::server
