#include "chat/FaceBox.h"

#include "session/ClientContext.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace korvex::chat {

bool drawsItsOwnName(const QList<QFontDatabase::WritingSystem>& systems) {
    return systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol);
}

FaceBox::FaceBox(QWidget* parent) : QComboBox(parent) {
    setObjectName("comboFont");
    setToolTip("Font");
    // One insertion for the whole list: a computer with many fonts would otherwise pay a model change per
    // font in every window that opens.
    QList<QStandardItem*> items;
    for (const QString& family : QFontDatabase::families()) {
        auto* item = new QStandardItem(family);
        item->setData(family, Qt::UserRole);
        // The drop-down draws each name in its own face where that face can draw it, else in the list's font.
        if (drawsItsOwnName(QFontDatabase::writingSystems(family)))
            item->setData(QFont(family), Qt::FontRole);
        items.append(item);
    }
    if (auto* list = qobject_cast<QStandardItemModel*>(model())) list->invisibleRootItem()->appendRows(items);
    m_families = count();
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QByteArray face = session::toAnsi(itemData(index).toString());
        if (face.isEmpty()) return;
        setFace(face);
        emit faceChosen(face);
    });
}

void FaceBox::setFace(const QByteArray& face) {
    const QSignalBlocker quiet(this);
    m_face = face;
    const QString name = session::fromAnsi(face);
    // The entry of a face this computer lacks is there only while that face is the chosen one.
    while (count() > m_families)
        removeItem(count() - 1);
    const int installed = findData(name, Qt::UserRole, Qt::MatchFixedString);
    m_substituted = installed < 0 && !QFontDatabase::hasFamily(name);
    setToolTip("Font");
    if (installed >= 0) {
        setCurrentIndex(installed);
        return;
    }
    addItem(m_substituted ? name + " (substituted)" : name, name);
    setCurrentIndex(count() - 1);
    if (m_substituted)
        setToolTip(name + " is not installed on this computer, which shows " +
                   QFontInfo(QFont(name)).family() + " in its place. The text goes out in " + name + ".");
}

} // namespace korvex::chat
