/*
 * Builds the smiley panel. fill reads each numbered GIF found in the folder into a clickable
 * SmilePicture, smileLayout turns the pictures' sizes and tip flags into offsets, and the panel is
 * then sized to its lowest picture plus the margin. A click reaches listeners through the panel's
 * smileClicked signal, carrying the picture's number. picture and numbers answer from m_pictures,
 * which fill rebuilds on every call.
 */
#include "chat/SmilePanel.h"

#include "chat/Smileys.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace korvex::chat {

namespace {

// A picture that reports a click with the left button.
class SmilePicture : public QLabel {
public:
    SmilePicture(int number, SmilePanel* panel) : QLabel(panel), m_number(number), m_panel(panel) {
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("Smile%1").arg(number));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must land inside the picture, so pressing and then dragging away before
        // letting go sends no click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit m_panel->smileClicked(m_number);
    }

private:
    int m_number;
    SmilePanel* m_panel;
};

} // namespace

QList<QPoint> smileLayout(const QList<SmileCell>& cells, int panelWidth) {
    QList<QPoint> places;
    places.reserve(cells.size());
    int x = 0, y = 0, rowHeight = 0;
    for (const SmileCell& cell : cells) {
        QPoint place(x, y);
        if (cell.hasTip) {
            rowHeight = std::max(rowHeight, cell.size.height());
            x += cell.size.width() + 8;
            // For example, at width 300 with 20x20 pictures, x grows by 28 per picture. The
            // eleventh picture is first placed at x = 280; x then becomes 308, which is past 280,
            // so that picture moves to (0, 24) and the twelfth goes to (24, 24).
            if (x > panelWidth - 20) {
                y += rowHeight + 4;
                place = QPoint(0, y);
                x = cell.size.width() + 4;
                // The moved picture is part of the new row: counting it keeps the next row from covering it.
                rowHeight = cell.size.height();
            }
        }
        places.append(place);
    }
    return places;
}

SmilePanel::SmilePanel(QWidget* parent) : QFrame(parent) {
    setObjectName("SmilePanel");
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    // The list always keeps kPictureCount slots, so picture(n) can index by number minus one; the
    // panel stays hidden until its owner shows it.
    m_pictures.fill(nullptr, SmileyTable::kPictureCount);
    resize(kPanelWidth, 2 * kMargin);
    hide();
}

void SmilePanel::fill(const QString& folder, const SmileyTable& smileys) {
    // Deletes the pictures of an earlier fill, so fill may run again; the slots are reset to null
    // but keep their count.
    qDeleteAll(findChildren<QLabel*>(Qt::FindDirectChildrenOnly));
    m_pictures.fill(nullptr);
    // One listing of the folder: the files are found whatever the case of their names.
    const QDir dir(folder);
    QHash<QString, QString> files;
    for (const QString& name : dir.entryList(QDir::Files))
        files.insert(name.toLower(), name);

    QList<SmileCell> cells;
    QList<QLabel*> placed;
    for (int n = 1; n <= SmileyTable::kPictureCount; ++n) {
        // Keys are lower case to match the listing, so a file named "SMILE5.GIF" is still found
        // for number 5.
        const QString gif = files.value(QStringLiteral("smile%1.gif").arg(n));
        if (gif.isEmpty()) continue;
        const QString path = dir.filePath(gif);
        // Animated pictures show their first frame.
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            session::showMessage(session::DialogKind::Error,
                                 "Could load smily file " + path + "- Error: " + reader.errorString());
            continue;
        }
        auto* picture = new SmilePicture(n, this);
        picture->setPixmap(QPixmap::fromImage(image));
        picture->resize(image.size());
        const bool hasTip = files.contains(QStringLiteral("smile%1.dat").arg(n));
        if (hasTip) picture->setToolTip(session::fromAnsi(smileys.hint(n)));
        // placed and cells grow together, so entry i of the layout belongs to placed[i].
        m_pictures[n - 1] = picture;
        placed.append(picture);
        cells.append({image.size(), hasTip});
    }

    const QList<QPoint> places = smileLayout(cells, kPanelWidth);
    int bottom = 0;
    for (qsizetype i = 0; i < placed.size(); ++i) {
        placed[i]->move(QPoint(kMargin, kMargin) + places[i]);
        placed[i]->show();
        // QRect::bottom is inclusive, so adding 1 gives the first row below the picture.
        bottom = std::max(bottom, placed[i]->geometry().bottom() + 1);
    }
    resize(kPanelWidth, bottom + kMargin);
}

QLabel* SmilePanel::picture(int n) const {
    // Numbers outside 1..size, and numbers whose file was missing or unreadable, give nullptr.
    return n >= 1 && n <= m_pictures.size() ? m_pictures[n - 1] : nullptr;
}

QList<int> SmilePanel::numbers() const {
    QList<int> numbers;
    for (qsizetype i = 0; i < m_pictures.size(); ++i)
        if (m_pictures[i]) numbers.append(int(i) + 1);
    return numbers;
}

} // namespace korvex::chat
