#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QFontDatabase>
#include <QList>

namespace korvex::chat {

// Whether a face with these writing systems can draw its own name: a Latin face that is not a symbol face
// (a symbol face draws "Wingdings" as pictures, and a face without Latin letters as boxes).
bool drawsItsOwnName(const QList<QFontDatabase::WritingSystem>& systems);

// The font list of the message and room windows. It shows the face that goes out with the text: a face this
// computer lacks stays selected under its own name, marked "(substituted)", and its tool tip names the face
// drawn in its place here. A face the user picks is the face sent, even when it is the entry shown already.
class FaceBox : public QComboBox {
    Q_OBJECT
public:
    explicit FaceBox(QWidget* parent = nullptr);

    // Shows face as the chosen one (no faceChosen).
    void setFace(const QByteArray& face);
    QByteArray face() const { return m_face; }
    // Whether this computer lacks the face, so that it draws another one in its place.
    bool substituted() const { return m_substituted; }

signals:
    // The user picked a face (the face name in the ANSI code page).
    void faceChosen(const QByteArray& face);

private:
    QByteArray m_face;
    bool m_substituted = false;
    int m_families = 0; // entries of installed families; a substituted face is the entry after them
};

} // namespace korvex::chat
