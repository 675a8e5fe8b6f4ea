// The framework layer: dialog units to pixels, the embedded resources and the picture button's
// choice of face.
#include "setup/setupFramework.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "setup/setupResources.h"

namespace {

// One row of a conversion table: a length in dialog units and the pixel count it must give.
struct UnitsRow {
    int units;
    int pixels;
};

TEST(dialogUnits, HorizontalUnitsAreSixPixelsPerFourRoundedHalfAway) {
    const UnitsRow rows[] = {{0, 0},     {1, 2},     {2, 3},     {4, 6},     {17, 26},
                             {132, 198}, {148, 222}, {201, 302}, {349, 524}, {-1, -2}};
    for (const UnitsRow& row : rows) {
        SCOPED_TRACE(row.units);
        EXPECT_EQ(dialogUnitsToPixelsX(row.units), row.pixels);
    }
}

// Each row is units × 13 / 8 rounded to nearest: 12 gives 19.5 and so 20, 103 gives 167.375 and so
// 167, and 155 gives 251.875 and so 252.
TEST(dialogUnits, VerticalUnitsAreThirteenPixelsPerEightRoundedHalfAway) {
    const UnitsRow rows[] = {{0, 0},     {8, 13},    {12, 20},   {103, 167}, {133, 216},
                             {144, 234}, {155, 252}, {166, 270}, {177, 288}, {198, 322}};
    for (const UnitsRow& row : rows) {
        SCOPED_TRACE(row.units);
        EXPECT_EQ(dialogUnitsToPixelsY(row.units), row.pixels);
    }
}

TEST(dialogUnits, ControlRectConvertsEachSide) {
    // The expected rect shows which scale each field takes: the horizontal one turns 17 into 26
    // and 132 into 198, and the vertical one turns 133 into 216 and 12 into 20.
    const TdialogItem item{7, TcontrolKind::ownerDrawButton, "X", 17, 133, 132, 12};
    EXPECT_EQ(controlRect(item), (TpixelRect{26, 216, 198, 20}));
}

TEST(embeddedResources, NamesAreUniqueAndEveryImageDecodes) {
    std::set<std::string> names;
    for (const TresourceData& resource : embeddedResources()) {
        SCOPED_TRACE(resource.fName);
        // insert reports false for a name already seen, so a duplicate fails here.
        EXPECT_TRUE(names.insert(resource.fName).second);
        GdkPixbuf* picture = loadPicture(resource.fName);
        ASSERT_NE(picture, nullptr);
        // Each picture loaded here is released by the test once it has been checked.
        g_object_unref(picture);
    }
    // Guards against an empty table, which would let the loop above pass without checking
    // anything.
    EXPECT_FALSE(names.empty());
}

TEST(embeddedResources, UnknownNamesGiveNothing) {
    EXPECT_EQ(findResource("NOPE"), nullptr);
    EXPECT_EQ(findResource(""), nullptr);
    // A name is matched whole, not as a prefix of a longer one.
    EXPECT_EQ(findResource("INSTALL"), nullptr);
    EXPECT_EQ(loadPicture("NOPE"), nullptr);
    // An integer argument that names no picture gives null as well.
    EXPECT_EQ(loadPicture(127), nullptr);
    // Asserted first so that the dereference below never runs on null.
    ASSERT_NE(findResource("INSTALLU"), nullptr);
    EXPECT_STREQ(findResource("INSTALLU")->fName, "INSTALLU");
}

/// The pixels of `picture`, to tell faces apart by content rather than by pointer alone.
std::string pixels(GdkPixbuf* picture) {
    // A missing picture becomes a marker string, so comparing it with a real face fails instead of
    // crashing.
    if (!picture)
        return "<null>";
    const auto* bytes = gdk_pixbuf_read_pixels(picture);
    // The whole buffer is copied, including any padding at row ends, so two pictures match only if
    // every byte matches.
    return std::string(reinterpret_cast<const char*>(bytes), gdk_pixbuf_get_byte_length(picture));
}

// Loads its own copy of a named picture, reduces it to bytes, and drops that copy's reference.
std::string resourcePixels(const char* name) {
    GdkPixbuf* picture = loadPicture(name);
    std::string result = pixels(picture);
    if (picture)
        g_object_unref(picture);
    return result;
}

TEST(TpictureButton, FaceIsDownWhenSelectedElseFocusedElseUp) {
    TpictureButton button;
    ASSERT_TRUE(button.loadBitmaps("INSTALLU", "INSTALLD", "INSTALLF"));
    struct Row {
        TbuttonState state;
        const char* face;
    };
    // The first field of the state is selected and the second focused: selection wins over focus,
    // and focus wins over neither.
    const Row rows[] = {{{false, false}, "INSTALLU"},
                        {{false, true}, "INSTALLF"},
                        {{true, false}, "INSTALLD"},
                        {{true, true}, "INSTALLD"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.face);
        // Compared by content, since the button's face and the freshly loaded copy are separate
        // objects.
        EXPECT_EQ(pixels(button.face(row.state)), resourcePixels(row.face));
    }
    // The three faces differ, or the test above could not tell them apart.
    EXPECT_NE(resourcePixels("INSTALLU"), resourcePixels("INSTALLD"));
    EXPECT_NE(resourcePixels("INSTALLU"), resourcePixels("INSTALLF"));
    EXPECT_NE(resourcePixels("INSTALLD"), resourcePixels("INSTALLF"));
}

TEST(TpictureButton, MissingDownAndFocusedFacesFallBackToUp) {
    TpictureButton button;
    // Only the up face must load for loadBitmaps to succeed; the two other names give nothing, so
    // every state then shows the up face.
    ASSERT_TRUE(button.loadBitmaps("EXITU", "EXITX", "NOPE"));
    const std::string up = resourcePixels("EXITU");
    for (const TbuttonState state : {TbuttonState{false, false}, TbuttonState{false, true},
                                     TbuttonState{true, false}, TbuttonState{true, true}})
        EXPECT_EQ(pixels(button.face(state)), up);
}

TEST(TpictureButton, MissingUpFaceFailsAndKeepsTheFacesItHad) {
    TpictureButton button;
    ASSERT_TRUE(button.loadBitmaps("READMEU", "READMED", "READMEF"));
    // A failed load leaves the button with the faces of its earlier successful load.
    EXPECT_FALSE(button.loadBitmaps("NOPEU", "NOPED", "NOPEF"));
    EXPECT_EQ(pixels(button.face({})), resourcePixels("READMEU"));

    TpictureButton empty;
    // With the up face missing, the down and focused faces are not kept either, so a fresh button
    // still has no face.
    EXPECT_FALSE(empty.loadBitmaps("NOPEU", "READMED", "READMEF"));
    EXPECT_EQ(empty.face({}), nullptr);
}

} // namespace
