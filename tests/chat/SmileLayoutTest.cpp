/*
 * Checks smileLayout, which places smiley cells in rows across a panel and returns each cell's
 * top-left point. A cell whose flag is set advances x by its width + 8. If that takes x past width
 * - 20, the cell moves to the start of the next row, at the previous row's tallest height + 4,
 * counting the moved cell. The next x then becomes its width + 4. A cell with the flag cleared
 * takes the current place but adds neither width nor height.
 */
#include "chat/SmilePanel.h"

#include <gtest/gtest.h>

using korvex::chat::SmileCell;
using korvex::chat::smileLayout;

namespace {

SmileCell tip(int w, int h) {
    return {QSize(w, h), true};
}
SmileCell bare(int w, int h) {
    return {QSize(w, h), false};
}

} // namespace

TEST(SmileLayout, PlacesPicturesInRowsThatWrapBeforeTheEdge) {
    struct Case {
        const char* what;
        QList<SmileCell> cells;
        QList<QPoint> places;
    };
    // Panel 100 wide: a row may reach x = 80 after a picture; beyond that the picture starts the next row.
    const Case cases[] = {
        {"nothing to place", {}, {}},
        {"a row wraps after x passes width - 20",
         {tip(20, 20), tip(20, 20), tip(20, 20)},
         {{0, 0}, {28, 0}, {0, 24}}},
        {"x may end exactly at width - 20 without wrapping",
         {tip(12, 20), tip(12, 20), tip(12, 20), tip(12, 20), tip(12, 20)},
         {{0, 0}, {20, 0}, {40, 0}, {60, 0}, {0, 24}}},
        {"the next row goes on at the moved picture's width + 4",
         {tip(20, 10), tip(20, 30), tip(20, 20), tip(20, 20)},
         {{0, 0}, {28, 0}, {0, 34}, {24, 34}}},
        {"a picture without tool-tip file takes the place and does not advance it",
         {tip(20, 20), bare(30, 30), tip(20, 20)},
         {{0, 0}, {28, 0}, {28, 0}}},
        {"a picture without tool-tip file does not make the row taller",
         {bare(20, 50), tip(20, 10), tip(20, 10), tip(20, 10)},
         {{0, 0}, {0, 0}, {28, 0}, {0, 14}}},
        {"a tall picture that starts a row keeps the next row below it",
         {tip(20, 10), tip(20, 10), tip(20, 40), tip(20, 10), tip(20, 10), tip(20, 10)},
         {{0, 0}, {28, 0}, {0, 44}, {24, 44}, {52, 44}, {0, 88}}},
    };
    // Worked example from the last case: the third cell lands at 56, and 56 + 28 = 84 is past 80.
    // It therefore moves to (0, 40 + 4), and its 40 sets the next row at 88.
    for (const Case& c : cases)
        EXPECT_EQ(smileLayout(c.cells, 100), c.places) << c.what;
}
