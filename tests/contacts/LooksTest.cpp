// What the contact list shows: state pictures told apart without colour, names that fit, a menu bar shown
// whole.

#include "ContactsFixture.h"
#include "shell/Icons.h"

#include <QHelpEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace {

using shell::ContactState;
using shell::Icons;

// Each state picture differs from every other one in brightness alone (as without colour vision) in a good
// part of its pixels, not only in hue.
TEST(ContactStateIcons, ToldApartInGreyAlone) {
    const QList<ContactState> states = {ContactState::Online, ContactState::Offline, ContactState::Away,
                                        ContactState::Blocked, ContactState::HasMessage};
    QList<QImage> grey;
    for (ContactState s : states) {
        const QIcon icon = Icons::contactState(s);
        ASSERT_FALSE(icon.isNull());
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        icon.paint(&p, image.rect());
        p.end();
        grey.append(image.convertToFormat(QImage::Format_Grayscale8));
        // Sharp at twice the size as well (drawn from the SVG, not scaled up).
        EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
    }
    for (int a = 0; a < grey.size(); ++a)
        for (int b = a + 1; b < grey.size(); ++b) {
            int differing = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (std::abs(qGray(grey[a].pixel(x, y)) - qGray(grey[b].pixel(x, y))) > 60) ++differing;
            EXPECT_GE(differing, 12) << "states " << a << " and " << b;
        }
}

TEST(ProgramIcons, OwnSetIsBuiltIn) {
    for (const char* name :
         {"groups", "find-user", "voicemail", "voicemail-new", "create-room", "invite-friend", "korvex"})
        EXPECT_FALSE(Icons::own(name).isNull()) << name;
    EXPECT_TRUE(Icons::own("no-such-icon").isNull());
    // Without an icon theme the fallback is ours.
    EXPECT_FALSE(Icons::themed("no-such-theme-icon", "groups").isNull());
}

class LooksTest : public ContactsTest {};

TEST_F(LooksTest, ContactStatesInTheList) {
    showMain();
    feed("OnLine", {"carol"});
    feed("CLOnLine", {"bob"});
    feed("RGetBList", {"dave\r\n"});
    feed("OnLine", {"dave"});
    feed("PrivMsg", {"carol", "hi", "msg1"}); // a new window
    MessageWindowRegistry& registry = MessageWindowRegistry::of(*ctx);
    const QByteArray carolWindow = registry.windowOf("carol", Qt::CaseSensitive);
    ASSERT_FALSE(carolWindow.isEmpty());
    registry.setFlashing(carolWindow, true); // blinking: not read yet
    struct Case {
        const char* name;
        bool online;
        ContactState expected;
    };
    const Case cases[] = {
        {"bob", true, ContactState::Online},       {"dave", true, ContactState::Blocked},
        {"carol", true, ContactState::HasMessage}, {"erin", false, ContactState::Offline},
        {"dave", false, ContactState::Blocked},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contactState(*ctx, c.name, c.online), c.expected) << c.name;
    registry.setFlashing(carolWindow, false); // read
    EXPECT_EQ(contactState(*ctx, "carol", true), ContactState::Online);
}

TEST_F(LooksTest, WholeMenuBarAndLongNamesWithTheirTooltip) {
    ContactListWindow* m = showMain();
    for (QAction* a : m->mainMenu->actions())
        EXPECT_LE(m->mainMenu->actionGeometry(a).right(), m->mainMenu->width()) << a->text().toStdString();
    EXPECT_LE(m->frameGeometry().right(), m->screen()->availableGeometry().right());
    EXPECT_LE(m->frameGeometry().bottom(), m->screen()->availableGeometry().bottom());

    const QByteArray longName(26, 'W'); // the longest nickname, in wide letters
    feed("OnLine", {longName});
    feed("OnLine", {"bo"});
    const QModelIndex group = m->tree->groupIndex(ContactGroup::Online);
    auto rowOf = [&](const QString& name) {
        for (int row = 0; row < m->tree->rowCount(group); ++row)
            if (m->tree->data(m->tree->index(row, 0, group)).toString() == name)
                return m->tree->index(row, 0, group);
        return QModelIndex();
    };
    auto tooltipOver = [&](const QModelIndex& index) {
        QToolTip::hideText(); // hides a moment later
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QPoint at = m->userListView->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, m->userListView->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(m->userListView->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipOver(rowOf(QString::fromLatin1(longName))), QString::fromLatin1(longName));
    EXPECT_EQ(tooltipOver(rowOf("bo")), QString()); // a name that fits needs none
}

} // namespace
