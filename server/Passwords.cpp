/*
 * Wraps libsodium's password string hashing. The constructor initialises the library and fixes the
 * cost at either its minimum or its interactive level. hash returns the encoded string. verify
 * checks a password against such a string.
 */
#include "Passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace korvex::server {

Passwords::Passwords(bool minimal)
    : m_ops(minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      m_mem(minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

QByteArray Passwords::hash(const QByteArray& password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), size_t(password.size()), m_ops, m_mem) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QByteArray(out);
}

bool Passwords::verify(const QByteArray& hash, const QByteArray& password) const {
    // crypto_pwhash_str_verify reads a NUL-terminated string that must fit in STRBYTES, so an
    // empty or overlong stored hash counts as a mismatch before the library sees it.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(), size_t(password.size())) == 0;
}

} // namespace korvex::server
