// The sound module (korvex_sound): the only part of the client linked to Qt Multimedia, loaded by the first
// system sound (see SoundPlayer.h).

#include "session/SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class QtSoundPlayer final : public korvex::session::SoundPlayer {
public:
    void play(const QString& path) override {
        m_effect.setSource(QUrl::fromLocalFile(path));
        m_effect.play();
    }

private:
    QSoundEffect m_effect;
};

} // namespace

extern "C" Q_DECL_EXPORT korvex::session::SoundPlayer* korvexCreateSoundPlayer() {
    return new QtSoundPlayer;
}
