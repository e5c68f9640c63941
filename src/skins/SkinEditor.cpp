/*
 * Edits the skin kept in the context's settings and keeps it on disk as Data/def.skn under the
 * application directory. skinEntries describes the editor's tree of items, each pointing at the
 * SkinSettings member it edits. The editor's methods change that member, emit skinChanged so
 * windows can restyle, and mostly write def.skn again. Colour changes are checked for contrast
 * between text and background pairs and are refused with a warning when a pair gets too close.
 * Before a loaded skin first replaces def.skn, a copy is kept as def_old.skn, which restoreDefault
 * brings back.
 */
#include "skins/SkinEditor.h"

#include "platform/AppPaths.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cmath>

namespace korvex::skins {

using formats::kRgb;
using formats::SkinSettings;
using K = SkinEntry::Kind;

const QList<SkinEntry>& skinEntries() {
    // Built once on first use and never changed, so indices into it stay valid for the program's
    // life.
    static const QList<SkinEntry> entries = [] {
        QList<SkinEntry> e;
        // Returns the new entry's index, which is how group children name their parent; -1 marks a
        // top-level entry.
        auto add = [&](const char* text, int parent, K kind, uint32_t SkinSettings::*color = nullptr,
                       uint8_t SkinSettings::*style = nullptr) {
            e.append({QString::fromLatin1(text), parent, kind, color, style});
            return int(e.size() - 1);
        };
        add("Main Style", -1, K::Style, nullptr, &SkinSettings::mainStyle);
        const int form = add("Form", -1, K::Group);
        add("Color", form, K::Color, &SkinSettings::formColor);
        add("Border color", form, K::Color, &SkinSettings::formBorderColor);
        // Size and Image entries carry no member pointer; saveBorderWidth and loadImage/clearImage
        // handle them.
        add("Border width", form, K::Size);
        const int list = add("Contact List", -1, K::Group);
        add("Background image", list, K::Image);
        add("Background color", list, K::Color, &SkinSettings::listColor);
        add("Title color", list, K::Color, &SkinSettings::listTitleColor);
        add("OnLine Users color", list, K::Color, &SkinSettings::onlineColor);
        add("OffLine Users color", list, K::Color, &SkinSettings::offlineColor);
        add("Moderators color", list, K::Color, &SkinSettings::moderatorColor);
        add("Lines color", list, K::Color, &SkinSettings::linesColor);
        add("Buttons color", -1, K::Color, &SkinSettings::buttonColor);
        add("Buttons font color", -1, K::Color, &SkinSettings::buttonFontColor);
        add("Edits color", -1, K::Color, &SkinSettings::editColor);
        add("Edits border color", -1, K::Color, &SkinSettings::editBorderColor);
        add("Title color", -1, K::Color, &SkinSettings::titleColor);
        add("Label color", -1, K::Color, &SkinSettings::labelColor);
        add("Buttons style", -1, K::Style, nullptr, &SkinSettings::buttonStyle);
        add("Main Menu style", -1, K::Style, nullptr, &SkinSettings::mainMenuStyle);
        add("Popup menu style", -1, K::Style, nullptr, &SkinSettings::popupMenuStyle);
        add("Save skin", -1, K::SaveSkin);
        add("Load skin", -1, K::LoadSkin);
        return e;
    }();
    return entries;
}

QList<int> colorEntries() {
    QList<int> out;
    for (int i = 0; i < skinEntries().size(); ++i)
        if (skinEntries()[i].kind == K::Color) out.append(i);
    return out;
}

// Both text and parent are needed, since "Title color" appears both under Contact List and at the
// top level.
int entryIndex(const QString& text, int parent) {
    for (int i = 0; i < skinEntries().size(); ++i)
        if (skinEntries()[i].text == text && skinEntries()[i].parent == parent) return i;
    return -1;
}

namespace {

double luminance(uint32_t c) {
    // Each 0–255 channel is linearised so that 0 gives 0 and 255 gives 1. The weights then take
    // the low byte as red, the next as green and the third as blue.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(int(c & 0xFF)) + 0.7152 * channel(int(c >> 8 & 0xFF)) +
           0.0722 * channel(int(c >> 16 & 0xFF));
}

// The edits' own text stays the desktop's black.
constexpr uint32_t kEditText = kRgb(0, 0, 0);

} // namespace

double contrastRatio(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05. Black on white gives 1.05/0.05 = 21,
    // and any colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<QString> contrastProblem(const SkinSettings& s) {
    // Pairs are checked in order and the first one under the minimum is reported, so one message
    // names only one problem.
    const struct {
        uint32_t text, background;
        const char *what, *on;
    } pairs[] = {
        {s.labelColor, s.formColor, "labels", "windows"},
        {s.titleColor, s.formColor, "titles", "windows"},
        {s.onlineColor, s.formColor, "online users' heading", "contact list"},
        {s.offlineColor, s.formColor, "offline users' heading", "contact list"},
        {s.onlineColor, s.editColor, "online users", "contact list"},
        {s.offlineColor, s.editColor, "offline users", "contact list"},
        {s.buttonFontColor, s.buttonColor, "button texts", "buttons"},
        {kEditText, s.editColor, "typed text", "edits"},
    };
    for (const auto& p : pairs)
        if (contrastRatio(p.text, p.background) < kMinimumContrast)
            return QStringLiteral("This colour is too close to the colour of the %1 on the %2: they could no "
                                  "longer be read. Choose a lighter or darker colour.")
                .arg(QLatin1String(p.what), QLatin1String(p.on));
    return std::nullopt;
}

SkinEditor::SkinEditor(session::ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

SkinSettings& SkinEditor::skin() const {
    return m_ctx.settings.skin;
}

QString SkinEditor::dataPath(const QString& name) const {
    return platform::AppPaths::pathIn(m_ctx.settings.appDir, "Data/" + name);
}

bool SkinEditor::assignColor(int entry, uint32_t color) {
    // Only entries with a colour member can take a colour. A group, a style or an out-of-range
    // index returns false with no change.
    if (entry < 0 || entry >= skinEntries().size() || !skinEntries()[entry].color) return false;
    // The check runs on a copy, so a refused colour leaves the live skin untouched.
    SkinSettings proposed = skin();
    // The top byte is dropped, keeping only the three colour bytes.
    proposed.*skinEntries()[entry].color = color & 0xFFFFFF;
    if (const auto problem = contrastProblem(proposed)) {
        session::dialogs().ask(session::DialogKind::Warning, *problem);
        return false;
    }
    // An accepted colour is not written to def.skn here; a later writeCurrent saves it.
    skin() = proposed;
    emit skinChanged();
    return true;
}

void SkinEditor::saveStyle(int entry, int number) {
    if (entry < 0 || entry >= skinEntries().size() || !skinEntries()[entry].style) return;
    const auto value = uint8_t(number);
    // "Main Style" sets all four styles at once. Picking MacOS also makes the window and its
    // border a light grey.
    if (skinEntries()[entry].text == "Main Style") {
        skin().mainStyle = skin().mainMenuStyle = skin().popupMenuStyle = skin().buttonStyle = value;
        if (formats::styleOf(number) == formats::SkinStyle::MacOS)
            skin().formColor = skin().formBorderColor = kRgb(231, 231, 231);
    } else {
        skin().*skinEntries()[entry].style = value;
    }
    writeCurrent();
}

void SkinEditor::saveBorderWidth(const QString& text) {
    // At most nine digits always fit an int. Empty text, longer text or any non-digit gives 0, and
    // "300" is capped to 255.
    bool digits = !text.isEmpty() && text.size() <= 9;
    for (QChar c : text)
        digits = digits && c >= '0' && c <= '9';
    skin().formBorderWidth = uint8_t(digits ? std::min(text.toInt(), 255) : 0);
    writeCurrent();
}

bool SkinEditor::loadImage(const QString& bmpFile) {
    QFile f(bmpFile);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    // The bytes must begin with "BM" and decode as BMP. The file's own bytes are stored, not a
    // converted image, and nothing is written to disk here.
    if (!bytes.startsWith("BM") || QImage::fromData(bytes, "BMP").isNull()) return false;
    skin().listImage = bytes;
    return true;
}

void SkinEditor::clearImage() {
    skin().listImage.clear();
}

bool SkinEditor::writeCurrent() {
    // The signal goes out before the write, so windows restyle even when the write fails.
    emit skinChanged();
    return formats::writeSkin(dataPath("def.skn"), skin());
}

QString SkinEditor::saveSkinAs(const QString& chosen) {
    const QFileInfo info(chosen);
    // Takes the name up to the first dot: "night.blue.bmp" gives "night", saved as night.skn
    // beside the chosen file. A name that starts with a dot comes out empty, and nothing is
    // written.
    const QString name = info.fileName().section('.', 0, 0);
    if (name.isEmpty()) return {};
    const QString path = info.dir().filePath(name + ".skn");
    return formats::writeSkin(path, skin()) ? path : QString();
}

void SkinEditor::keepOldOnce() {
    // Only the first backup is kept; later loads leave def_old.skn as it is.
    if (!QFileInfo::exists(dataPath("def_old.skn")))
        QFile::copy(dataPath("def.skn"), dataPath("def_old.skn"));
}

bool SkinEditor::loadSkin(const QString& file) {
    // The skin is read straight into the settings before any file is touched.
    if (!formats::readSkin(file, skin())) return false;
    keepOldOnce();
    const QString current = dataPath("def.skn");
    // Copying a file onto itself is skipped. Otherwise the old def.skn is removed first, because
    // QFile::copy does not overwrite an existing file.
    if (QFileInfo(file).canonicalFilePath() != QFileInfo(current).canonicalFilePath()) {
        QFile::remove(current);
        QFile::copy(file, current);
    }
    emit skinChanged();
    return true;
}

bool SkinEditor::canRestore() const {
    return QFileInfo::exists(dataPath("def_old.skn"));
}

bool SkinEditor::restoreDefault() {
    if (!canRestore()) return false;
    SkinSettings restored; // the picture too is the old skin's, not the current one's
    // A failed read returns false before the live skin is replaced.
    if (!formats::readSkin(dataPath("def_old.skn"), restored)) return false;
    skin() = restored;
    emit skinChanged();
    // The restored skin becomes def.skn again, and def_old.skn stays for a later restore.
    return formats::writeSkin(dataPath("def.skn"), skin());
}

} // namespace korvex::skins
