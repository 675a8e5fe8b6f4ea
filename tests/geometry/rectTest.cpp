// Plane points and rectangles: the half-open point test, open-interior overlap, union, moving,
// growing and shrinking (with the clearing of a rectangle shrunk to nothing), and the screen
// types' conversions to and from the window system's records.
#include <foundation/geometry/TdblRect.h>

#include <gtest/gtest.h>

namespace {

// The constructor takes top, left, bottom, right, and the vertical axis grows upward here: width
// is right minus left (5 - 1 = 4) and height is top minus bottom (10 - 2 = 8).
TEST(TdblRect, ConstructorTakesTopLeftBottomRight) {
    const TdblRect r(10, 1, 2, 5);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 2);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 8);
    // A default rectangle has all four sides at zero, so it has zero width and height and counts
    // as empty.
    const TdblRect cleared;
    EXPECT_TRUE(cleared.left == 0 && cleared.bottom == 0 && cleared.right == 0 && cleared.top == 0);
    EXPECT_TRUE(cleared.isEmpty());
}

// Left and bottom edges belong to the rectangle; right and top edges do not.
TEST(TdblRect, PointTestIsHalfOpen) {
    const TdblRect r(4, 0, 0, 3); // left 0, bottom 0, right 3, top 4
    struct Row {
        double h, v;
        bool inside;
    };
    // Corner (0, 0) is inside, corner (3, 4) is outside, points on the right edge (h 3) or top
    // edge (v 4) are outside, and points just left of h 0 or below v 0 are outside.
    const Row rows[] = {{0, 0, true},  {3, 4, false},      {2.999, 3.999, true}, {3, 0, false},
                        {0, 4, false}, {-0.001, 1, false}, {1, -0.001, false},   {1.5, 2, true}};
    for (const Row& row : rows) {
        // Labels a failure with the point that caused it.
        SCOPED_TRACE(::testing::Message() << row.h << ", " << row.v);
        EXPECT_EQ(r.intersects(TdblPoint(row.h, row.v)), row.inside);
    }
}

// set from two corners takes the smaller and larger coordinate per axis: (5, -1) and (2, 7) give
// left 2, right 5, bottom -1, top 7.
TEST(TdblRect, SetFromCornersOrdersTheSides) {
    TdblRect r;
    r.set(TdblPoint(5, -1), TdblPoint(2, 7));
    EXPECT_EQ(r, TdblRect(7, 2, -1, 5));
    // A single value puts all four sides at that value, so the rectangle has no area and is empty.
    r.set(3.5);
    EXPECT_EQ(r, TdblRect(3.5, 3.5, 3.5, 3.5));
    EXPECT_TRUE(r.isEmpty());
    r.set(9, 1, 2, 4);
    EXPECT_EQ(r, TdblRect(9, 1, 2, 4));
    // reset returns the rectangle to the all-zero default.
    r.reset();
    EXPECT_EQ(r, TdblRect());
}

// Overlap needs the open interiors to meet, so rectangles that only share an edge do not overlap,
// and the test is symmetric in its operands.
TEST(TdblRect, OverlapOfOpenInteriors) {
    const TdblRect a(10, 0, 0, 10);
    struct Row {
        TdblRect b;
        bool overlaps;
        TdblRect overlap;
    };
    // With a spanning 0..10 on both axes, b spanning 5..15 overlaps it in 5..10 on both axes.
    const Row rows[] = {
        {TdblRect(15, 5, 5, 15), true, TdblRect(10, 5, 5, 10)},
        {TdblRect(20, 10, 0, 20), false, TdblRect()}, // touching at the right side
        {TdblRect(0, 0, -5, 10), false, TdblRect()},  // touching at the bottom
        {TdblRect(8, 2, 2, 8), true, TdblRect(8, 2, 2, 8)},
        {TdblRect(30, 20, 20, 30), false, TdblRect()},
        {TdblRect(12, -2, -2, 12), true, TdblRect(10, 0, 0, 10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.b.left << " " << row.b.bottom << " " << row.b.right
                                          << " " << row.b.top);
        EXPECT_EQ(a.intersects(row.b), row.overlaps);
        EXPECT_EQ(row.b.intersects(a), row.overlaps);
        // out starts with non-zero sides, so the rows show that a miss overwrites it with the
        // all-zero rectangle.
        TdblRect out(1, 1, 1, 1);
        EXPECT_EQ(a.intersects(row.b, out), row.overlaps);
        EXPECT_EQ(out, row.overlap);
    }
    TdblRect self = a;
    // The overlap of 0..10 by 0..10 with left 5, bottom -5, right 20, top 5 is left 5, bottom 0,
    // right 10, top 5.
    EXPECT_TRUE(self.intersects(TdblRect(5, 5, -5, 20), self)); // the output may be the operand
    EXPECT_EQ(self, TdblRect(5, 5, 0, 10));
}

// contains counts shared edges, so a rectangle contains itself and one flush with its top and
// left, while a top of 11 or a left of -1 sticks out.
TEST(TdblRect, ContainsAndAdd) {
    const TdblRect a(10, 0, 0, 10);
    EXPECT_TRUE(a.contains(a));
    EXPECT_TRUE(a.contains(TdblRect(10, 0, 5, 5)));
    EXPECT_FALSE(a.contains(TdblRect(11, 0, 5, 5)));
    EXPECT_FALSE(a.contains(TdblRect(5, -1, 0, 5)));
    TdblRect u = a;
    // add takes the union's extremes: left min(0, 5) = 0, bottom min(0, -3) = -3, right max(10, 8)
    // = 10, top max(10, 20) = 20.
    u.add(TdblRect(20, 5, -3, 8));
    EXPECT_EQ(u, TdblRect(20, 0, -3, 10));
}

TEST(TdblRect, MoveGrowAndShrink) {
    TdblRect r(4, 1, 2, 3);
    // move adds the first amount to left and right and the second to bottom and top: left 11,
    // right 13, bottom 1, top 3.
    r.move(10, -1);
    EXPECT_EQ(r, TdblRect(3, 11, 1, 13));
    r.moveTo(0, 0); // left-bottom corner to the point
    EXPECT_EQ(r, TdblRect(2, 0, 0, 2));
    // moveTo keeps the 2 by 2 size: left -1, right 1, bottom 5, top 7.
    r.moveTo(TdblPoint(-1, 5));
    EXPECT_EQ(r, TdblRect(7, -1, 5, 1));
    r.grow(1);
    EXPECT_EQ(r, TdblRect(8, -2, 4, 2));
    // With two amounts, the first pushes left and right out and the second pushes bottom and top
    // out: left -2.5, right 2.5, bottom 2, top 10.
    r.grow(0.5, 2);
    EXPECT_EQ(r, TdblRect(10, -2.5, 2, 2.5));
    r.shrink(0.5, 2);
    EXPECT_EQ(r, TdblRect(8, -2, 4, 2));
    // shrink(1.5) on 4 wide and 4 high leaves left -0.5, right 0.5, bottom 5.5, top 6.5.
    r.shrink(1.5);
    EXPECT_EQ(r, TdblRect(6.5, -0.5, 5.5, 0.5));
    // Shrinking past empty clears the rectangle.
    r.shrink(0.5, 0);
    // A width of 1 shrunk by 0.5 on each side reaches zero width, and that already yields the
    // all-zero rectangle.
    EXPECT_EQ(r, TdblRect());
    TdblRect flat(6, 0, 5, 10);
    // Height 1 shrunk by 0.5 on each side also clears the rectangle.
    flat.shrink(0, 0.5);
    EXPECT_EQ(flat, TdblRect());
}

TEST(TdblRect, MaxPortRectSpansThe15BitRange) {
    EXPECT_EQ(TdblRect::kMaxPortRect, TdblRect(16383, -16383, -16383, 16383));
    EXPECT_EQ(TportRect::kMaxPortRect, TportRect(16383, -16383, -16383, 16383));
    // (-16383, 16382) lies on the included left edge and just under the excluded top edge.
    EXPECT_TRUE(TportRect::kMaxPortRect.intersects(Tpoint(-16383, 16382)));
    EXPECT_FALSE(TportRect::kMaxPortRect.isEmpty());
}

// TportRect takes its sides in the same order as TdblRect and keeps the same half-open rule.
TEST(TportRect, SixteenBitArithmetic) {
    TportRect r(20, 0, 0, 10);
    EXPECT_EQ(r.width(), 10);
    EXPECT_EQ(r.height(), 20);
    EXPECT_TRUE(r.intersects(Tpoint(0, 0)));
    // h 10 lies on the excluded right edge.
    EXPECT_FALSE(r.intersects(Tpoint(10, 5)));
    // Shrinking by 4 leaves left 4, right 6, bottom 4, top 16, which is 2 wide; one more step of 1
    // per side reaches zero width and clears it.
    r.shrink(4);
    EXPECT_EQ(r, TportRect(16, 4, 4, 6));
    r.shrink(1);
    EXPECT_EQ(r, TportRect());
}

// Here v grows downward, so height is bottom minus top (10 - 0) and the top-left corner is the
// included one.
TEST(Trect, VerticalAxisGrowsDownwards) {
    const Trect r(0, 0, 10, 20);                // top 0, left 0, bottom 10, right 20
    EXPECT_TRUE(r.intersects(Tpoint(0, 0)));    // top-left corner
    EXPECT_FALSE(r.intersects(Tpoint(20, 10))); // bottom-right corner
    EXPECT_TRUE(r.intersects(Tpoint(19, 9)));
    // v -1 lies above the top.
    EXPECT_FALSE(r.intersects(Tpoint(5, -1)));
    EXPECT_EQ(r.height(), 10);
    EXPECT_FALSE(r.isEmpty());
    Trect s;
    s.set(Tpoint(5, 8), Tpoint(1, 2)); // the smaller v becomes top
    // The corners (5, 8) and (1, 2) give top 2, left 1, bottom 8, right 5.
    EXPECT_EQ(s, Trect(2, 1, 8, 5));
    s.moveTo(0, 0);
    // moveTo puts the top-left corner at the point and keeps the size, 4 wide and 6 high.
    EXPECT_EQ(s, Trect(0, 0, 6, 4));
    Trect overlap;
    // h 0..20 and v 0..10 meet h 15..40 and v 5..30 in top 5, left 15, bottom 10, right 20.
    EXPECT_TRUE(r.intersects(Trect(5, 15, 30, 40), overlap));
    EXPECT_EQ(overlap, Trect(5, 15, 10, 20));
}

// Conversion goes both ways, matching the record's fields by name.
TEST(Trect, ConvertsToAndFromTheWindowSystemRecord) {
    OSrect os{};
    os.top = 1;
    os.left = 2;
    os.bottom = 3;
    os.right = 4;
    const Trect r = os;
    EXPECT_EQ(r, Trect(1, 2, 3, 4));
    const OSrect back = r;
    EXPECT_TRUE(back.top == 1 && back.left == 2 && back.bottom == 3 && back.right == 4);
    // The layout is the record's, field for field.
    EXPECT_EQ(sizeof(Trect), sizeof(OSrect));
}

// Point intersection is exact equality of both coordinates.
TEST(Tpoint, ConvertsAndCompares) {
    OSpoint os{};
    os.h = -3;
    os.v = 7;
    Tpoint p = os;
    EXPECT_EQ(p.h(), -3);
    EXPECT_EQ(p.v(), 7);
    const OSpoint back = p;
    EXPECT_TRUE(back.h == -3 && back.v == 7);
    EXPECT_TRUE(p.intersects(Tpoint(-3, 7)));
    EXPECT_FALSE(p.intersects(Tpoint(-3, 8)));
    p.move(1, 1);
    EXPECT_EQ(p, Tpoint(-2, 8));
    // (-2, 8) + (2, 2) = (0, 10), then - (1, 0) = (-1, 10).
    p += Tpoint(2, 2);
    p -= Tpoint(1, 0);
    EXPECT_EQ(p, Tpoint(-1, 10));
    p.moveTo(4, 5);
    EXPECT_NE(p, Tpoint(4, 6));
    // x() and y() read the same coordinates as h() and v().
    EXPECT_EQ(p.x(), 4);
    EXPECT_EQ(p.y(), 5);
}

// Each axis must differ by strictly less than the tolerance: a 0.25 offset passes, and an offset
// equal to the tolerance fails on either axis.
TEST(TdblPoint, EquivalenceIsStrictOnBothAxes) {
    const TdblPoint p(1, 1);
    EXPECT_TRUE(p.equivalent(TdblPoint(1.25, 0.75), 0.5));
    EXPECT_FALSE(p.equivalent(TdblPoint(1.5, 1), 0.5));
    EXPECT_FALSE(p.equivalent(TdblPoint(1, 0.5), 0.5));
    TdblPoint q;
    q.set(2, 3);
    // x() returns a writable reference.
    q.x() = 4;
    EXPECT_EQ(q, TdblPoint(4, 3));
}

// Index 0 is h and index 1 is v, and both can be written through the index.
TEST(TfltPoint, IndexesItsCoordinates) {
    TfltPoint p(1.5f, -2);
    EXPECT_EQ(p[0], 1.5f);
    EXPECT_EQ(p[1], -2.0f);
    p[1] = 3;
    EXPECT_EQ(p.v(), 3.0f);
    EXPECT_TRUE(p.equivalent(TfltPoint(1.5f, 3.25f), 0.5f));
    // An h offset of 0.5 equals the tolerance and so fails.
    EXPECT_FALSE(p.equivalent(TfltPoint(2.0f, 3.0f), 0.5f));
}

} // namespace
