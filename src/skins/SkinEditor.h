#pragma once

#include "formats/SkinFile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace korvex::session {
class ClientContext;
}

namespace korvex::skins {

// One line of the editor's tree: what a click on it shows and which setting it changes.
struct SkinEntry {
    enum class Kind { Group, Style, Color, Size, Image, SaveSkin, LoadSkin };
    QString text;
    int parent = -1; // index of its group, -1 at the top
    Kind kind = Kind::Group;
    uint32_t formats::SkinSettings::*color = nullptr;
    uint8_t formats::SkinSettings::*style = nullptr;
};

// The tree's entries in their order; the colour entries' order is also the swatches' order.
const QList<SkinEntry>& skinEntries();
// Indexes of the colour entries (fourteen), in tree order.
QList<int> colorEntries();
int entryIndex(const QString& text, int parent = -1);

// How far apart a text colour and its background are: the ratio of their relative luminances (1 for the same
// colour, 21 for black on white).
double contrastRatio(uint32_t a, uint32_t b);
// Texts closer to their backgrounds than this cannot be read comfortably any more.
inline constexpr double kMinimumContrast = 2.5;
// The first text of the skin that would be too close to its background, described for the user; nothing when
// every text stays readable.
std::optional<QString> contrastProblem(const formats::SkinSettings& skin);

// The skin editor without its window: changes of single settings, the styles, the border width, the list
// picture, and the skin files in "Data" ("def.skn" the current one, "def_old.skn" the one before the first
// edit or load). Every change is followed by skinChanged(), on which the open windows take the skin again.
class SkinEditor : public QObject {
    Q_OBJECT
public:
    explicit SkinEditor(session::ClientContext& ctx, QObject* parent = nullptr);

    formats::SkinSettings& skin() const;
    QString dataPath(const QString& name) const;

    // Assigns a colour to the setting of a colour entry. Refused (false, with a warning through the dialogs
    // service) when a text would become too close to its background.
    bool assignColor(int entry, uint32_t color);
    // The styles panel's "Save": "Main Style" gives the number to all four styles, and with "Mac OS style"
    // turns the window and border colours grey; the other entries change only their own. Writes "def.skn".
    void saveStyle(int entry, int number);
    // The size panel's "Save": digits only (at most 9), otherwise 0; a byte, so at most 255. Writes
    // "def.skn".
    void saveBorderWidth(const QString& text);
    bool loadImage(const QString& bmpFile);
    void clearImage();
    // "Save Background" and the colour panel's "Save": the settings as they are, applied and written.
    bool writeCurrent();

    // "Save skin": the chosen name cut before its first "." with ".skn" appended, in the chosen folder.
    // Returns the file written, empty on failure.
    QString saveSkinAs(const QString& chosen);
    // "Load skin": reads the file, keeps the current skin as "def_old.skn" when there is none yet, and makes
    // the file the current skin.
    bool loadSkin(const QString& file);
    // "Restore default skin": the skin kept in "def_old.skn" becomes the current one again.
    bool restoreDefault();
    bool canRestore() const;
    // Copies "def.skn" to "def_old.skn" unless that exists already.
    void keepOldOnce();

signals:
    void skinChanged();

private:
    session::ClientContext& m_ctx;
};

} // namespace korvex::skins
