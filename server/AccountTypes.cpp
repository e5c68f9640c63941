#include "AccountTypes.h"

#include "net/Clock.h"

namespace korvex::server {

int effectiveType(const Account& a, const QDate& today) {
    if (a.typeExpiry.isValid() && a.typeExpiry < today) return kTypeNormal;
    return a.type;
}

int effectiveType(const Account& a) { return effectiveType(a, net::Clock::currentDateTime().date()); }

bool isStaff(const Account& a) {
    const int type = effectiveType(a);
    return type == kTypeModerator || type == kTypeAdministrator;
}

bool isAdministrator(const Account& a) { return effectiveType(a) == kTypeAdministrator; }

} // namespace korvex::server
