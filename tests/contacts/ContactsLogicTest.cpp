#include "contacts/BlockList.h"
#include "contacts/ContactList.h"
#include "contacts/ContactListWindow.h"
#include "contacts/ContactMenus.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/InviteFriendDialog.h"
#include "contacts/MessageWindowRegistry.h"
#include "session/ClientContext.h"
#include "session/MemoryTable.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace korvex;
using namespace korvex::contacts;

namespace {

QByteArray position(quint16 w, quint16 h, quint16 left, quint16 top) {
    QByteArray b(8, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    qToLittleEndian(w, p);
    qToLittleEndian(h, p + 2);
    qToLittleEndian(left, p + 4);
    qToLittleEndian(top, p + 6);
    return b;
}

} // namespace

TEST(BlockList, ChangesFollowCaseRulesAndAlwaysRebuildTheText) {
    session::ClientContext ctx;
    setBlocked(ctx, "Bob", true);
    setBlocked(ctx, "carol", true);
    setBlocked(ctx, "BOB", true); // same name in other letters: nothing added, listed letters kept
    EXPECT_EQ(ContactList::of(ctx).blockListText, "Bob\r\ncarol\r\n");
    EXPECT_TRUE(isBlocked(ctx, "bob"));
    EXPECT_TRUE(isBlocked(ctx, "CAROL"));
    EXPECT_FALSE(isBlocked(ctx, "bo"));
    EXPECT_FALSE(isBlocked(ctx, ""));
    setBlocked(ctx, "nobody", false);
    EXPECT_EQ(ContactList::of(ctx).blockListText, "Bob\r\ncarol\r\n");
    setBlocked(ctx, "CAROL", false);
    setBlocked(ctx, "bob", false);
    EXPECT_EQ(ContactList::of(ctx).blockListText, "");
    EXPECT_EQ(ContactList::of(ctx).blockedUsers.recordCount(), 0);
}

TEST(BlockList, ReceivedListSkipsEmptyLinesWithoutLosingNames) {
    struct Case {
        QByteArray text;
        QList<QByteArray> table;
    };
    const QList<Case> cases = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "b"}}, // the empty line is skipped, not the end of the list
        {"a\r\nA\r\nb", {"a", "b"}},    // duplicates ignoring case once; last name without CR LF counts
        {"\r\n\r\nz\r\n", {"z"}},
    };
    for (const Case& c : cases) {
        session::ClientContext ctx;
        setBlocked(ctx, "old", true);
        loadBlockList(ctx, c.text);
        EXPECT_EQ(ContactList::of(ctx).blockedUsers.columnValues("Name"), c.table) << c.text.constData();
        EXPECT_EQ(ContactList::of(ctx).blockListText, c.text);
        EXPECT_FALSE(isBlocked(ctx, "old"));
        // The next change rebuilds the text from the table: every received name survives it.
        setBlocked(ctx, "new", true);
        for (const QByteArray& n : c.table)
            EXPECT_TRUE(isBlocked(ctx, n)) << n.constData();
    }
}

TEST(MainWindowPlacement, StoredPositionIsClampedToTheWorkArea) {
    const QRect work(0, 0, 1280, 1000);
    const QSize size(243, 450);
    struct Case {
        std::optional<QByteArray> file;
        QRect expected;
    };
    const QList<Case> cases = {
        {std::nullopt, QRect(1280 - 243, 1000 - 450, 243, 450)},     // default bottom right
        {position(300, 500, 100, 50), QRect(100, 50, 300, 500)},     // fits
        {position(10, 20, 100, 50), QRect(100, 50, 243, 450)},       // tiny sizes ignored
        {position(300, 500, 5000, 5000), QRect(980, 500, 300, 500)}, // beyond: flush right/bottom
        {position(300, 500, 1200, 900), QRect(980, 500, 300, 500)},  // overlapping the edges
        {position(300, 500, quint16(-20), quint16(-5)),
         QRect(980, 500, 300, 500)},                                  // negative counts as large
        {QByteArray("abc"), QRect(1280 - 243, 1000 - 450, 243, 450)}, // short file: default
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeMainWindow(c.file, work, size), c.expected);
    // A work area that starts after a panel at the top and left, on a screen smaller than the stored size.
    const QRect panelled(64, 32, 1216, 736);
    const QList<Case> onPanelled = {
        {std::nullopt, QRect(1280 - 243, 768 - 450, 243, 450)},
        {position(300, 500, 0, 0), QRect(64, 32, 300, 500)},      // not under the panels
        {position(2000, 1200, 10, 10), QRect(64, 32, 1216, 736)}, // cut to the work area
        {position(300, 900, 100, 100), QRect(100, 32, 300, 736)}, // too high: cut and moved up
    };
    for (const Case& c : onPanelled)
        EXPECT_EQ(placeMainWindow(c.file, panelled, size), c.expected);
    EXPECT_EQ(encodePosition(QRect(100, 50, 300, 500)), position(300, 500, 100, 50));
}

TEST(Countries, NamesAndCodes) {
    session::ClientContext ctx;
    ctx.countryTable.append({{"N", "276"}, {"Name", "Germany"}});
    ctx.countryTable.append({{"N", "840"}, {"Name", "United States"}});
    ctx.countryTable.append({{"N", "004"}, {"Name", "Afghanistan"}}); // as the shipped table stores codes
    ctx.countryTable.append({{"N", "0012"}, {"Name", "Algeria"}});
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"276", "Germany"},
        {"840", "United States"},
        {"4", "Afghanistan"},
        {"004", "Afghanistan"},
        {"12", "Algeria"},
        {"0", ""},
        {"-1", ""},
        {"27x", ""},
        {"", ""},
        {"1234567890", ""},
        {"999", ""},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(countryName(ctx, code), name) << code.constData();
    EXPECT_EQ(countryCode(ctx, "germany"), "276");
    EXPECT_EQ(countryCode(ctx, "Atlantis"), "");
}

TEST(SmileyPictures, ShippedSetDecodesWithCodesAndHints) {
    const QDir dir(KORVEX_SOURCE_DATA_DIR "/WebPages/Images");
    const QStringList gifs = dir.entryList({"Smile*.gif"}, QDir::Files);
    EXPECT_GE(gifs.size(), 20);
    for (int required : {3, 6, 31, 130})
        EXPECT_TRUE(dir.exists(QStringLiteral("Smile%1.gif").arg(required)));
    for (const QString& name : gifs) {
        const QImage image(dir.filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(19, 19)) << name.toStdString();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name.toStdString(); // transparent corner
        EXPECT_NE(qAlpha(image.pixel(9, 9)), 0) << name.toStdString();
        QFile dat(dir.filePath(QString(name).replace(".gif", ".dat")));
        ASSERT_TRUE(dat.open(QIODevice::ReadOnly)) << name.toStdString();
        const QList<QByteArray> lines = dat.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_FALSE(lines[0].trimmed().isEmpty());
        EXPECT_FALSE(lines[1].trimmed().isEmpty());
    }
}

// Lookups ignoring case go through an index kept up to date by appends; every change must leave it answering
// as a plain scan would.
TEST(MemoryTableIndex, LookupsIgnoringCaseMatchAPlainScanThroughChanges) {
    session::MemoryTable t{{"Name", 32}, {"CL", 1}};
    auto scan = [&t](const QByteArray& v) {
        for (int r = 0; r < t.recordCount(); ++r)
            if (t.valueAt(r, "Name").compare(v, Qt::CaseInsensitive) == 0) return r;
        return -1;
    };
    const QList<QByteArray> probes = {"ann", "ANN", "bob", "Bob", "\xc9ve", "\xe9ve", "", "zed", "x"};
    auto check = [&](const char* step) {
        for (const QByteArray& p : probes)
            EXPECT_EQ(t.find("Name", p, Qt::CaseInsensitive), scan(p)) << step << " " << p.constData();
    };
    check("empty");
    t.append({{"Name", "Ann"}, {"CL", "1"}});
    t.append({{"Name", "bob"}});
    check("appended");
    t.append({{"Name", "ANN"}}); // a second spelling: the first row stays the answer
    t.append({{"Name", "\xc9ve"}});
    check("second spelling");
    t.setRecNo(0);
    t.setValue("Name", "zed"); // not the last row
    check("renamed first");
    t.setRecNo(t.recordCount() - 1);
    t.setValue("Name", "x"); // the last row
    check("renamed last");
    t.deleteRow(0);
    check("deleted");
    t.appendRow({"Bob", "0"});
    check("appended again");
    t.clear();
    check("cleared");
}

TEST(MemoryTableRows, AppendedValuesAreCutToTheirFieldsAndMissingOnesLeftEmpty) {
    session::MemoryTable t{{"Name", 4}, {"Sex", 1}, {"Age", 2}};
    t.appendRow({"Christine", "F", "123", "extra"}); // too long, fits, too long, no such field
    t.appendRow({"bo"});                             // fewer values than fields
    t.append({{"Name", "Annabel"}, {"Age", "7"}});
    const QList<QList<QByteArray>> expected = {{"Chri", "F", "12"}, {"bo", "", ""}, {"Anna", "", "7"}};
    for (int r = 0; r < int(expected.size()); ++r)
        EXPECT_EQ((QList<QByteArray>{t.valueAt(r, "Name"), t.valueAt(r, "Sex"), t.valueAt(r, "Age")}),
                  expected[r])
            << r;
    // The index serves the cut values.
    EXPECT_EQ(t.find("Name", "CHRI", Qt::CaseInsensitive), 0);
    EXPECT_EQ(t.find("Name", "Christine", Qt::CaseInsensitive), -1);
}

TEST(ContactList, PresenceChangesKeepRowsAndTreeInStep) {
    session::ClientContext ctx;
    ContactTreeModel tree(ctx);
    tree.buildGroups();
    ContactList& list = ContactList::of(ctx);
    EXPECT_EQ(&ContactList::of(ctx), &list); // one list per session
    list.setTree(&tree);
    auto rows = [](const session::MemoryTable& t) { return t.columnValues("Name"); };
    using Names = QList<QByteArray>;

    list.userOnline("bob", "276", "M", "30", "255");
    list.contactOffline("Carol");
    EXPECT_EQ(rows(list.onlineUsers), Names{"bob"});
    EXPECT_EQ(tree.userNames(ContactGroup::Online), Names{"bob"});
    EXPECT_EQ(tree.node(tree.index(0, 0, tree.groupIndex(ContactGroup::Online)))->color, 255u);
    EXPECT_EQ(tree.userNames(ContactGroup::OfflineContacts), Names{"Carol"});

    // A contact coming online leaves the offline group.
    EXPECT_TRUE(list.contactOnline("Carol", "040", "F", "25", ""));
    EXPECT_TRUE(rows(list.offlineContacts).isEmpty());
    EXPECT_TRUE(tree.userNames(ContactGroup::OfflineContacts).isEmpty());
    EXPECT_EQ(tree.userNames(ContactGroup::Online), (Names{"bob", "Carol"}));
    EXPECT_TRUE(list.isContact("CAROL"));
    // Already online: it only gains the contact mark.
    EXPECT_FALSE(list.contactOnline("bob", "", "", "", ""));
    EXPECT_TRUE(list.isContact("bob"));
    EXPECT_EQ(tree.node(tree.index(0, 0, tree.groupIndex(ContactGroup::Online)))->onContactList, "1");
    // "OnLine" for a known user keeps its mark.
    list.userOnline("bob", "", "", "", "");
    EXPECT_TRUE(list.isContact("bob"));
    list.removeContact("bob");
    EXPECT_FALSE(list.isContact("bob"));
    EXPECT_EQ(tree.userNames(ContactGroup::Online), (Names{"bob", "Carol"}));
    list.userOffline("Carol");
    EXPECT_EQ(tree.userNames(ContactGroup::Online), Names{"bob"});

    // The logon answer: everybody goes but the own row, which the own user's node shows.
    list.onlineUsers.append({{"Name", "alice"}, {"Country", "276"}});
    list.contactOffline("dan");
    list.restart("ALICE", "Alice", "276", "");
    EXPECT_EQ(rows(list.onlineUsers), Names{"alice"});
    EXPECT_TRUE(rows(list.offlineContacts).isEmpty());
    EXPECT_EQ(tree.userNames(ContactGroup::Online), Names{"alice"});
    EXPECT_TRUE(tree.userNames(ContactGroup::OfflineContacts).isEmpty());
}

TEST(MessageWindowRegistry, ClosingDropsTheOwnEntryAndAnOrphanOfTheSamePeer) {
    session::ClientContext ctx;
    MessageWindowRegistry& r = MessageWindowRegistry::of(ctx);
    r.add("msg1", "bob", false);
    r.add("msg2", "Bob", true);
    r.add("msg3", "carol", false);
    EXPECT_EQ(r.windowOf("Bob", Qt::CaseSensitive), "msg2");
    EXPECT_EQ(r.windowOf("BOB", Qt::CaseInsensitive), "msg1");
    EXPECT_EQ(r.windowOf("BOB", Qt::CaseSensitive), "");
    EXPECT_TRUE(r.isFlashing("msg2"));
    r.setFlashing("msg2", false);
    EXPECT_FALSE(r.isFlashing("msg2"));

    // Another open window of the peer keeps its entry...
    r.remove("msg1", "bob", [](const QByteArray&) { return true; });
    EXPECT_EQ(r.peers(), (QList<QByteArray>{"Bob", "carol"}));
    // ...an entry whose window is gone goes with the closing one.
    r.add("msg4", "bob", false);
    r.remove("msg4", "bob", [](const QByteArray&) { return false; });
    EXPECT_EQ(r.peers(), QList<QByteArray>{"carol"});
}

TEST(ContactMenus, OnlineUserEntries) {
    struct Case {
        OnlineUserFacts facts; // own, contact, blocked, roomOpen
        // sendMessage, deleteContact, addContact, invite, block, unblock
        bool expected[6];
    };
    const Case cases[] = {
        {{false, false, false, false}, {true, false, true, false, true, false}},
        {{false, true, false, true}, {true, true, false, true, true, false}},
        {{false, false, true, false}, {true, false, true, false, false, true}},
        {{true, true, true, true}, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const OnlineUserMenu m = onlineUserMenu(c.facts);
        const bool shown[6] = {m.sendMessage, m.deleteContact, m.addContact, m.invite, m.block, m.unblock};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(shown[i], c.expected[i]) << "own " << c.facts.own << " contact " << c.facts.contact
                                               << " blocked " << c.facts.blocked << " entry " << i;
    }
}
