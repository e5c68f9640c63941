#pragma once

#include <QString>

namespace korvex::platform {

// The one-instance rule: a lock on a file named after "Velmora" in the user's runtime folder. The lock is
// released when the object goes away or the process ends in any way (a dead process leaves no lock behind).
class SingleInstance {
public:
    // folder empty: the runtime folder ($XDG_RUNTIME_DIR, else the temp folder).
    explicit SingleInstance(const QString& name = "Velmora", const QString& folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    bool tryAcquire();
    bool held() const { return m_fd >= 0; }
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace korvex::platform
