// The dialog: the medium's root, the action table, template 102 and its artwork, the message map
// and what each entry does, and the minimised window's painting of the icon.
#include "setup/setupDialog.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/setupResources.h"
#include "setup/setupShell.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

namespace {

using foundation::testing::ScopedVariable;
using foundation::testing::TempDirectory;

// mediumRoot keeps everything before the last slash. Because /a/b/ ends in a slash, its result is
// /a/b, and a path with no slash at all comes back unchanged.
TEST(mediumRoot, IsTheProgramPathCutAtItsLastSlash) {
    struct Row {
        const char* path;
        const char* root;
    };
    const Row rows[] = {
        {"/media/cdrom/setup", "/media/cdrom"},
        {"/media/cd rom/Quon 1.0/setup", "/media/cd rom/Quon 1.0"},
        // At the file system's root the root is empty, as a bare drive is at a drive's root.
        {"/setup", ""},
        // No slash: the path is used whole.
        {"setup", "setup"},
        {"", ""},
        {"relative/dir/setup", "relative/dir"},
        {"/a/b/", "/a/b"},
        // A backslash is an ordinary character of a file name here.
        {"/media/D:\\setup", "/media"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(mediumRoot(row.path), row.root);
    }
}

TEST(mediumRoot, PathsLongerThanTheOldBufferAreNotCut) {
    // Well past the 260 characters of a fixed path buffer.
    std::string directory;
    // Each segment is /directory plus its number: ten segments of 11 characters and thirty of 12,
    // 470 in all, which the next assertion checks against 400.
    for (int i = 0; i < 40; ++i)
        directory += "/directory" + std::to_string(i);
    ASSERT_GT(directory.size(), 400u);
    EXPECT_EQ(mediumRoot(directory + "/setup"), directory);
}

// Each shell button's action is a verb, a file and a working directory built from the root.
// EXPLORE uses the root as both file and directory, README runs from the root itself, and INSTALL
// and TUTORIAL run from directories under Quon.
TEST(shellActionFor, EachShellButtonHasItsVerbFileAndDirectory) {
    struct Row {
        int id;
        const char* root;
        TshellAction action;
    };
    const Row rows[] = {
        {kIdExplore, "/media/cdrom", {"explore", "/media/cdrom", "/media/cdrom"}},
        {kIdInstall, "/media/cdrom", {"open", "Setup.exe", "/media/cdrom/Quon"}},
        {kIdTutorial, "/media/cdrom", {"open", "index.html", "/media/cdrom/Quon/Tutorials"}},
        {kIdReadme, "/media/cdrom", {"open", "ReadMe.txt", "/media/cdrom"}},
        // Started from the root: the installer's directory is the root followed by "/Quon".
        {kIdInstall, "", {"open", "Setup.exe", "/Quon"}},
        {kIdTutorial, "", {"open", "index.html", "/Quon/Tutorials"}},
        {kIdExplore, "", {"explore", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.id) + " at '" + row.root + "'");
        // Each row must give an action, so has_value is asserted before the optional is
        // dereferenced.
        const std::optional<TshellAction> action = shellActionFor(row.id, row.root);
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(*action, row.action);
    }
}

TEST(shellActionFor, ExitAndOtherIdsHaveNone) {
    // EXIT has no shell action: its handler posts the quit message instead, which is tested
    // further down.
    for (const int id : {int(kIdExit), 999, 0, kNoControlId})
        EXPECT_FALSE(shellActionFor(id, "/media/cdrom").has_value()) << id;
}

TEST(setupDialogTemplate, IsTemplate102WithItsSevenControls) {
    const TdialogTemplate& dialog = setupDialogTemplate();
    // These are the template's own units, not pixels; clientRect's conversion is checked in the
    // next test.
    EXPECT_EQ(dialog.fId, 102);
    EXPECT_EQ(dialog.fWidth, 349);
    EXPECT_EQ(dialog.fHeight, 198);
    EXPECT_STREQ(dialog.fFontFace, "MS Sans Serif");
    EXPECT_EQ(dialog.fPointSize, 8);
    EXPECT_STREQ(dialog.fTitle, "Quon Installation");
    EXPECT_EQ(dialog.fStyle, uint32_t(kStylePopup | kStyleVisible | kStyleCaption | kStyleSysMenu |
                                      kStyleModalFrame | kStyleSetFont));
    struct Row {
        int id;
        TcontrolKind kind;
        std::string text;
        int x, y, width, height;
    };
    // The five owner-drawn buttons share x 17 and a size of 132 by 12, and each sits 11 below the
    // last. A picture's text names a resource. The second picture, at x 148 with width 201,
    // reaches 349, and with height 198 it spans the template's full height.
    const Row rows[] = {
        {1000, TcontrolKind::ownerDrawButton, "INSTALL", 17, 133, 132, 12},
        {1001, TcontrolKind::ownerDrawButton, "README", 17, 144, 132, 12},
        {1002, TcontrolKind::ownerDrawButton, "EXPLORE", 17, 155, 132, 12},
        {1003, TcontrolKind::ownerDrawButton, "TUTORIAL", 17, 166, 132, 12},
        {1004, TcontrolKind::ownerDrawButton, "EXIT", 17, 177, 132, 12},
        {kNoControlId, TcontrolKind::staticPicture, "135", 0, 0, 128, 103},
        {kNoControlId, TcontrolKind::staticPicture, "133", 148, 0, 201, 198},
    };
    // ASSERT, not EXPECT, so the indexed loop below never reads past fItems.
    ASSERT_EQ(dialog.fItems.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const TdialogItem& item = dialog.fItems[i];
        EXPECT_EQ(item.fId, rows[i].id);
        EXPECT_EQ(item.fKind, rows[i].kind);
        EXPECT_EQ(item.fText, rows[i].text);
        EXPECT_EQ(item.fX, rows[i].x);
        EXPECT_EQ(item.fY, rows[i].y);
        EXPECT_EQ(item.fWidth, rows[i].width);
        EXPECT_EQ(item.fHeight, rows[i].height);
    }
}

TEST(setupDialogTemplate, ClientAreaIs524By322Pixels) {
    // The 349 by 198 template becomes a client area of 524 by 322 pixels.
    EXPECT_EQ(clientRect(setupDialogTemplate()), (TpixelRect{0, 0, 524, 322}));
}

/// The size of resource `name`, or 0 by 0 when it is missing.
std::pair<int, int> pictureSize(const std::string& name) {
    // The picture is released after its size is read. A missing resource is reported as 0 by 0,
    // which fails against any control that has a size.
    GdkPixbuf* picture = loadPicture(name);
    if (!picture)
        return {0, 0};
    const std::pair<int, int> size{gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)};
    g_object_unref(picture);
    return size;
}

TEST(setupDialogArtwork, PicturesAndFacesHaveTheSizesOfTheirControls) {
    // Buttons and pictures take the size of their bitmaps, so the artwork makes the layout.
    for (const TdialogItem& item : setupDialogTemplate().fItems) {
        // controlRect gives the control's size in pixels, which each bitmap must match exactly.
        const TpixelRect rect = controlRect(item);
        const std::pair<int, int> expected{rect.fWidth, rect.fHeight};
        if (item.fKind == TcontrolKind::staticPicture) {
            EXPECT_EQ(pictureSize(item.fText), expected) << item.fText;
            continue;
        }
        // Each button has three faces, named by its text plus U, D or F, and all three must fit
        // the control.
        for (const char* face : {"U", "D", "F"}) {
            const std::string name = std::string(item.fText) + face;
            EXPECT_EQ(pictureSize(name), expected) << name;
        }
        // There is no disabled face.
        EXPECT_EQ(findResource(std::string(item.fText) + "X"), nullptr);
    }
}

TEST(setupDialogArtwork, IconsHaveTheSystemIconSize) {
    // Every icon resource is square, at the system icon size.
    for (const int id : {128, 129, 130, 131, 132, 138}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(pictureSize(std::to_string(id)),
                  (std::pair<int, int>{kSystemIconSize, kSystemIconSize}));
    }
}

TEST(TsetupDialog, MessageMapListsItsEntriesInOrder) {
    const TsetupDialog dialog;
    struct Row {
        Tmessage message;
        int id;
    };
    // Paint and query-drag-icon come first, then one command entry per button in the order
    // EXPLORE, INSTALL, TUTORIAL, README, EXIT.
    const Row rows[] = {{Tmessage::paint, kNoControlId},  {Tmessage::queryDragIcon, kNoControlId},
                        {Tmessage::command, kIdExplore},  {Tmessage::command, kIdInstall},
                        {Tmessage::command, kIdTutorial}, {Tmessage::command, kIdReadme},
                        {Tmessage::command, kIdExit}};
    const std::span<const TmessageMapEntry> map = dialog.messageMap();
    ASSERT_EQ(map.size(), std::size(rows));
    for (std::size_t i = 0; i < map.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map[i].fMessage, rows[i].message);
        EXPECT_EQ(map[i].fControlId, rows[i].id);
        // Exactly the handler that fits the message is set.
        EXPECT_EQ(map[i].fOnPaint != nullptr, rows[i].message == Tmessage::paint);
        EXPECT_EQ(map[i].fOnQueryDragIcon != nullptr, rows[i].message == Tmessage::queryDragIcon);
        EXPECT_EQ(map[i].fOnCommand != nullptr, rows[i].message == Tmessage::command);
    }
}

// Splits the text at each newline. Text after the last newline is kept with a <no newline> mark,
// so a missing final newline shows in the comparison: "a\nb" gives "a" and "b<no newline>", "a\n"
// gives "a", and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    if (start < text.size())
        result.push_back(text.substr(start) + "<no newline>");
    return result;
}

TEST(TsetupDialog, ShellButtonsAskTheShellForTheirActionsOnThisProgramsMedium) {
    TempDirectory scratch("setupDialog");
    const std::string log = scratch.file("shell.log");
    // While this variable names the log file, each shell call is written there as one
    // verb|file|directory line, in the order the calls were made.
    ScopedVariable recording(kShellRecordVariable, log.c_str());
    TsetupDialog dialog;
    for (const int id : {kIdInstall, kIdReadme, kIdExplore, kIdTutorial})
        EXPECT_TRUE(dialog.dispatchCommand(id)) << id;
    // The root is this test program's directory: the handlers look at the running program.
    const std::string root = mediumRoot(programPath());
    // The expected lines repeat this root, so an empty root would leave them checking almost
    // nothing.
    ASSERT_FALSE(root.empty());
    // The lines follow the order of the dispatch loop above: INSTALL, README, EXPLORE, TUTORIAL.
    const std::vector<std::string> expected = {
        "open|Setup.exe|" + root + "/Quon",
        "open|ReadMe.txt|" + root,
        "explore|" + root + "|" + root,
        "open|index.html|" + root + "/Quon/Tutorials",
    };
    EXPECT_EQ(lines(TempDirectory::read(log)), expected);
}

TEST(TsetupDialog, ControlsWithoutAnEntryAreNotHandled) {
    TempDirectory scratch("setupDialog");
    const std::string log = scratch.file("shell.log");
    ScopedVariable recording(kShellRecordVariable, log.c_str());
    TsetupDialog dialog;
    EXPECT_FALSE(dialog.dispatchCommand(999));
    EXPECT_FALSE(dialog.dispatchCommand(kNoControlId));
    // No shell call was made, so no log was written, and reading it yields the <missing> text.
    EXPECT_EQ(TempDirectory::read(log), "<missing>");
}

// An application object that only holds the colours and the quit message; it runs nothing.
class QuietApp : public Tapplication {
public:
    bool initInstance() override { return false; }
};

TEST(TsetupDialog, ExitPostsTheQuitMessageWithCodeZero) {
    QuietApp application;
    // EXIT must replace this posted code 7 with 0, and quitPosted must report the post.
    application.postQuitMessage(7); // a code that EXIT must replace, not keep
    ASSERT_EQ(application.exitCode(), 7);
    TsetupDialog dialog;
    application.fMainWindow = &dialog;
    EXPECT_TRUE(dialog.dispatchCommand(kIdExit));
    EXPECT_TRUE(application.quitPosted());
    EXPECT_EQ(application.exitCode(), 0);
    // Cleared before the scope ends: dialog is declared after application, so it is destroyed
    // first, which would otherwise leave fMainWindow pointing at a destroyed dialog.
    application.fMainWindow = nullptr;
}

/// A pixbuf's pixels, to compare icons by content.
std::string pixelBytes(GdkPixbuf* picture) {
    const auto* bytes = gdk_pixbuf_read_pixels(picture);
    return std::string(reinterpret_cast<const char*>(bytes), gdk_pixbuf_get_byte_length(picture));
}

TEST(TsetupDialog, QueryDragIconAnswersTheProgramIcon) {
    TsetupDialog dialog;
    // The icon is compared by pixel content with a freshly loaded program icon, not by pointer.
    GdkPixbuf* icon = dialog.dispatchQueryDragIcon();
    ASSERT_NE(icon, nullptr);
    GdkPixbuf* expected = loadPicture(kProgramIconId);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(pixelBytes(icon), pixelBytes(expected));
    g_object_unref(expected);
}

TEST(iconOrigin, CentresTheIconRoundingAsTheIntegerDivisionDoes) {
    struct Row {
        int clientWidth, clientHeight, iconWidth, iconHeight;
        TiconOrigin origin;
    };
    // The rows fit (client - icon + 1) / 2 with C++ division truncating toward zero. For 160 by 28
    // that gives x = 129 / 2 = 64 and y = -3 / 2 = -1, not -2; for 0 by 0 it gives -31 / 2 = -15.
    const Row rows[] = {
        {524, 322, 32, 32, {246, 145}}, {160, 28, 32, 32, {64, -1}}, {33, 33, 32, 32, {1, 1}},
        {32, 32, 32, 32, {0, 0}},       {31, 30, 32, 32, {0, 0}},    {0, 0, 32, 32, {-15, -15}},
        {101, 60, 16, 16, {43, 22}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.clientWidth) + "x" + std::to_string(row.clientHeight));
        EXPECT_EQ(iconOrigin(row.clientWidth, row.clientHeight, row.iconWidth, row.iconHeight),
                  row.origin);
    }
}

/// One ARGB32 pixel of a cairo image surface as 0xAARRGGBB.
uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
    // The flush puts cairo's pending drawing into the pixel data before it is read.
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    // ARGB32 stores each pixel as a native 32-bit word, so reading it as uint32_t gives 0xAARRGGBB
    // on either byte order.
    return reinterpret_cast<const uint32_t*>(row)[x];
}

TEST(TsetupDialog, MinimisedPaintShowsTheIconCentredOnTheDialogBackground) {
    QuietApp application;
    // Black is the background the minimised paint erases to, as the expected pixels below assume.
    application.setDialogBkColor({0, 0, 0}, {255, 255, 255});
    constexpr int kWidth = 101, kHeight = 60;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, 1, 0, 0); // red: whatever the paint leaves shows
    cairo_paint(cairo);

    TsetupDialog dialog;
    // The last field, true, marks the window as minimised, the case in which the dialog paints the
    // icon itself.
    TpaintContext context{cairo, kWidth, kHeight, true};
    EXPECT_TRUE(dialog.dispatchPaint(context));

    GdkPixbuf* icon = loadPicture(kProgramIconId);
    ASSERT_NE(icon, nullptr);
    // The arithmetic below reads four bytes per icon pixel, with the alpha at p[3], which needs an
    // alpha channel.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    const TiconOrigin origin = iconOrigin(kWidth, kHeight, kSystemIconSize, kSystemIconSize);
    // The origin is pinned here so that a change to the icon size or to the centring shows up at
    // this line rather than as scattered pixel mismatches.
    ASSERT_EQ(origin, (TiconOrigin{35, 14}));
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const guint8* iconPixels = gdk_pixbuf_read_pixels(icon);
    int iconPixelsSeen = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t pixel = pixelAt(surface, x, y);
            const int ix = x - origin.fX, iy = y - origin.fY;
            uint32_t expected = 0xff000000; // erased to the black background
            if (ix >= 0 && iy >= 0 && ix < kSystemIconSize && iy < kSystemIconSize) {
                // The icon over black: each channel is the colour times its opacity.
                const guint8* p = iconPixels + iy * stride + ix * 4;
                expected = 0xff000000;
                for (int c = 0; c < 3; ++c)
                    expected |= uint32_t(std::lround(p[c] * p[3] / 255.0)) << (16 - 8 * c);
                iconPixelsSeen += p[3] != 0;
            }
            // Allow one step of rounding per channel between cairo and the sum above.
            for (int shift : {0, 8, 16, 24}) {
                const int got = int((pixel >> shift) & 0xff),
                          want = int((expected >> shift) & 0xff);
                // A difference of one per channel is allowed, covering cairo rounding differently
                // from lround. Alpha must match too, and the first failure stops the scan.
                ASSERT_LE(std::abs(got - want), 1) << "at " << x << "," << y;
            }
        }
    }
    // More than 50 pixels in the icon area must have non-zero alpha, so an icon that is wholly
    // transparent cannot pass against the black background.
    EXPECT_GT(iconPixelsSeen, 50); // the icon is drawn, not only its transparent part
    g_object_unref(icon);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}

TEST(TsetupDialog, PaintOfAWindowThatIsNotMinimisedIsLeftToTheDefault) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, 1, 0, 0);
    cairo_paint(cairo);
    TsetupDialog dialog;
    TpaintContext context{cairo, 40, 40, false};
    // false leaves the painting to the default, and the red fill at three sample points shows that
    // the handler drew nothing.
    EXPECT_FALSE(dialog.dispatchPaint(context));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{20, 20}, std::pair{39, 39}})
        EXPECT_EQ(pixelAt(surface, x, y), 0xffff0000u);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}

} // namespace
