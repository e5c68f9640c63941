#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <functional>

class QComboBox;
class QPushButton;
class QToolButton;

namespace korvex::video {

// Shows a picture scaled to the widget with nearest-neighbour resampling (cheap for a picture per tick).
class CamPicture : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // A picture replaces any note.
    void setPicture(const QImage& picture);
    void clear();
    const QImage& picture() const { return m_picture; }
    // A line shown on the black where no picture is (empty: none).
    void setNote(const QString& note);
    const QString& note() const { return m_note; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QString m_note;
};

// What a cam window says when the user it shows stops his cam (names carry no gender, so neither does this).
QString camStoppedNote(const QByteArray& user);

// One of the six cam windows of the media room window: the user it shows is chosen from the room's cams.
class CamWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 168, kMaxWidth = 1024, kMinHeight = 130, kMaxHeight = 1024;

    // number is the slot, 1 to 6; appDir holds its position file "Data/cam<number>.dat".
    CamWindow(int number, QString appDir, QWidget* owner);
    ~CamWindow() override;

    int number() const { return m_number; }
    // The user whose pictures this window shows; empty when none is chosen.
    QByteArray chosen() const;
    void setUsers(const QList<QByteArray>& users);
    void addUser(const QByteArray& user);
    // Takes a user out of the list, and out of the choice when he is the one shown; that window then says
    // that his cam stopped.
    void removeUser(const QByteArray& user);
    QList<QByteArray> users() const;
    // Chooses a user as the user would (the choice is announced).
    void choose(const QByteArray& user);
    // The clear button: no user, no picture; announced as an empty choice.
    void clearChoice();

    void showPicture(const QImage& picture) { m_picture->setPicture(picture); }
    void clearPicture() { m_picture->clear(); }
    QString note() const { return m_picture->note(); }
    CamPicture* picture() const { return m_picture; }

    bool stayOnTop() const;
    void setStayOnTop(bool onTop);

    // A user was chosen (empty: the choice was cleared).
    std::function<void(CamWindow&, const QByteArray& user)> choiceChanged;
    // The stay-on-top toggle was pressed.
    std::function<void(bool onTop)> stayOnTopToggled;
    // The window closes (it is deleted afterwards).
    std::function<void(CamWindow&)> closing;

    // Keeps the whole window on the screen it is on (or the nearest one).
    void keepOnScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString positionPath() const;

    int m_number;
    QString m_appDir;
    bool m_placed = false;
    QComboBox* m_users = nullptr;
    QPushButton* m_clearButton = nullptr;
    QToolButton* m_onTop = nullptr;
    CamPicture* m_picture = nullptr;
};

} // namespace korvex::video
