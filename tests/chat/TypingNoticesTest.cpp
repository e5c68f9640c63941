/*
 * Checks the two halves of typing notices. TypingNotices keeps who is typing, with the time of the
 * notice, and builds the status line. TypingSender decides which key presses should send a notice.
 * Times are passed in rather than read from the clock, so the expiry edges can be hit exactly.
 */
#include "chat/TypingNotices.h"

#include <QDateTime>
#include <QList>
#include <gtest/gtest.h>

using namespace korvex::chat;

TEST(TypingNotices, StatusTextForOneToFourTypists) {
    const QList<std::pair<QList<QByteArray>, QByteArray>> cases = {
        {{}, ""},
        {{"ann"}, "ann is busy typing..."},
        {{"ann", "bob"}, "ann and bob are busy typing..."},
        {{"ann", "bob", "cy"}, "ann, bob and cy are busy typing..."},
        {{"ann", "bob", "cy", "di"}, "4 folks are busy typing..."},
    };
    for (const auto& [nicks, text] : cases)
        EXPECT_EQ(TypingNotices::statusText(nicks), text);
}

TEST(TypingNotices, EntriesLapseAfterFourSecondsAndStoppedAtOnce) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    TypingNotices n;
    n.setTyping("ann", false, t0);
    n.setTyping("bob", false, t0.addMSecs(1000));
    EXPECT_EQ(n.refresh(t0.addMSecs(3999)), "ann and bob are busy typing...");
    // An entry lapses at exactly 4000 ms, so ann goes while bob, dated 1000 later, stays.
    EXPECT_EQ(n.refresh(t0.addMSecs(4000)), "bob is busy typing...");
    // A stop notice removes the entry at once, without waiting for the 4-second lapse.
    n.setTyping("bob", true, t0.addMSecs(4100));
    EXPECT_EQ(n.refresh(t0.addMSecs(4100)), "");
    EXPECT_TRUE(n.isEmpty());
}

TEST(TypingNotices, SenderNotifiesAtTheStartOfABurstAndAfterAPause) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    TypingSender s;
    EXPECT_TRUE(s.keyPressed(t0));
    EXPECT_FALSE(s.keyPressed(t0.addMSecs(3000)));
    EXPECT_FALSE(s.keyPressed(t0.addMSecs(7000))); // continuous typing: each key re-dates the last one
    // A gap of exactly 4000 ms (3000 to 7000) still counts as one burst, but 4001 ms starts a new
    // one.
    EXPECT_TRUE(s.keyPressed(t0.addMSecs(11001)));
    // After rearm, the very next key sends a notice again.
    s.rearm(t0.addMSecs(11002));
    EXPECT_TRUE(s.keyPressed(t0.addMSecs(11003)));
}
