// The small application framework the setup dialog is written against, over GTK 3: an
// application object, a modal dialog built from a template measured in dialog units, owner-drawn
// push buttons that picture buttons draw with up, down and focused faces, static pictures and the
// window icon. A dialog answers the framework's messages (paint, query-drag-icon, button clicked)
// through a message map: a constant table of entries, searched in order, so that what a dialog
// handles is read in one place. Dialog units become pixels with the fixed base units of the
// template's font ("MS Sans Serif" 8 point on a 96 dpi screen: 6 by 13 pixels), so the layout
// does not depend on the fonts installed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

/// The average character width of the template font in pixels: four dialog units across.
inline constexpr int kDialogBaseUnitX = 6;
/// The character height of the template font in pixels: eight dialog units down.
inline constexpr int kDialogBaseUnitY = 13;
/// Width and height of a window icon in pixels: the icon size the paint handler centres.
inline constexpr int kSystemIconSize = 32;
/// The control id of a control that has none (a static picture).
inline constexpr int kNoControlId = -1;
/// The result of a dialog ended by Escape or by closing its window.
inline constexpr int kDialogCancel = 2;
/// The result of a dialog's modal run ended by a quit message.
inline constexpr int kDialogQuit = -1;

/// `units` horizontal dialog units in pixels: units * base x / 4, rounded half away from zero.
int dialogUnitsToPixelsX(int units);
/// `units` vertical dialog units in pixels: units * base y / 8, rounded half away from zero.
int dialogUnitsToPixelsY(int units);

/// A rectangle in pixels of the dialog's client area.
struct TpixelRect {
    int fX = 0;
    int fY = 0;
    int fWidth = 0;
    int fHeight = 0;
    bool operator==(const TpixelRect&) const = default;
};

/// What a template control is.
enum class TcontrolKind {
    ownerDrawButton, ///< a push button that its owner draws; clicking it sends a command
    staticPicture,   ///< a picture sized to its bitmap; the caption names the bitmap resource
};

/// One control of a dialog template, in dialog units.
struct TdialogItem {
    int fId;            ///< control id, kNoControlId for none
    TcontrolKind fKind; ///< what the control is
    const char* fText;  ///< the button caption, or the picture's resource name
    int fX, fY, fWidth, fHeight;
};

/// Window styles a template may ask for.
enum TdialogStyle : uint32_t {
    kStylePopup = 1u << 0,      ///< a top-level window of its own
    kStyleVisible = 1u << 1,    ///< shown when created
    kStyleCaption = 1u << 2,    ///< has a title bar with the title
    kStyleSysMenu = 1u << 3,    ///< has the window menu, with its close command
    kStyleModalFrame = 1u << 4, ///< a dialog frame: fixed size, not resizable
    kStyleSetFont = 1u << 5,    ///< measured in the template's font
};

/// A dialog's layout: its size, font, title, styles and controls, in dialog units.
struct TdialogTemplate {
    int fId;
    int fWidth, fHeight;
    const char* fFontFace;
    int fPointSize;
    const char* fTitle;
    uint32_t fStyle;
    std::span<const TdialogItem> fItems;
};

/// The rectangle of `item` in pixels of the client area.
TpixelRect controlRect(const TdialogItem& item);
/// The client area of `dialogTemplate` in pixels, from (0, 0).
TpixelRect clientRect(const TdialogTemplate& dialogTemplate);

/// A colour of the dialog's palette, 8 bits a channel.
struct Tcolor {
    uint8_t fRed = 0, fGreen = 0, fBlue = 0;
    bool operator==(const Tcolor&) const = default;
};

/// Where and how a paint handler draws: the cairo context of the client area, its size, and
/// whether the window is minimised.
struct TpaintContext {
    cairo_t* fCairo = nullptr;
    int fClientWidth = 0;
    int fClientHeight = 0;
    bool fIconic = false;
};

class Tdialog;

/// The messages a dialog's message map can answer.
enum class Tmessage {
    paint,         ///< paint the client area; the handler returns false to leave it to the default
    queryDragIcon, ///< the icon shown for the minimised window; the handler returns it
    command,       ///< a button was clicked; the entry names the control
};

/// One row of a message map. Exactly the handler that fits the message is set; the make...
/// functions below build rows from a dialog's own member functions.
struct TmessageMapEntry {
    Tmessage fMessage;
    int fControlId;
    bool (Tdialog::*fOnPaint)(TpaintContext&);
    GdkPixbuf* (Tdialog::*fOnQueryDragIcon)();
    void (Tdialog::*fOnCommand)();
};

/// A message-map row for the paint message, handled by `handler` of dialog class `D`.
template <class D> TmessageMapEntry onPaintEntry(bool (D::*handler)(TpaintContext&)) {
    return {Tmessage::paint, kNoControlId, static_cast<bool (Tdialog::*)(TpaintContext&)>(handler),
            nullptr, nullptr};
}
/// A message-map row for the query-drag-icon message, handled by `handler` of dialog class `D`.
template <class D> TmessageMapEntry onQueryDragIconEntry(GdkPixbuf* (D::*handler)()) {
    return {Tmessage::queryDragIcon, kNoControlId, nullptr,
            static_cast<GdkPixbuf* (Tdialog::*)()>(handler), nullptr};
}
/// A message-map row for a click on control `controlId`, handled by `handler` of dialog `D`.
template <class D> TmessageMapEntry onCommandEntry(int controlId, void (D::*handler)()) {
    return {Tmessage::command, controlId, nullptr, nullptr,
            static_cast<void (Tdialog::*)()>(handler)};
}

/// The application object: one per program. It holds the dialog colours and the main window, and
/// runs initInstance between GTK's start and the program's end.
class Tapplication {
public:
    Tapplication();
    virtual ~Tapplication();
    Tapplication(const Tapplication&) = delete;
    Tapplication& operator=(const Tapplication&) = delete;

    /// The program's work. Returns true to go on into the application's message loop, false to
    /// end the program (a dialog program has finished when its dialog has).
    virtual bool initInstance() = 0;

    /// Starts GTK (false with a message on the error stream when there is no display), calls
    /// initInstance and returns the exit code: the one posted with postQuitMessage, else 0.
    int run(int& argc, char**& argv);

    /// Sets the background and text colours of the dialogs made from now on.
    void setDialogBkColor(Tcolor background, Tcolor text);
    Tcolor dialogBackground() const { return fDialogBackground; }
    Tcolor dialogText() const { return fDialogText; }

    /// Ends every modal run and the message loop; run returns `exitCode`.
    void postQuitMessage(int exitCode);
    /// Whether a quit message was posted.
    bool quitPosted() const { return fQuitPosted; }
    int exitCode() const { return fExitCode; }

    /// The window that stands for the application, or null.
    Tdialog* fMainWindow = nullptr;

    /// The one application object, or null before it is constructed.
    static Tapplication* current();

private:
    Tcolor fDialogBackground{240, 240, 240};
    Tcolor fDialogText{0, 0, 0};
    bool fQuitPosted = false;
    int fExitCode = 0;
    GMainLoop* fLoop = nullptr;
};

/// A dialog made from a template and run modally. Controls exist from doModal on; a subclass
/// attaches its picture buttons in onInitDialog and answers messages through messageMap.
class Tdialog {
public:
    explicit Tdialog(const TdialogTemplate& dialogTemplate);
    virtual ~Tdialog();
    Tdialog(const Tdialog&) = delete;
    Tdialog& operator=(const Tdialog&) = delete;

    /// Makes the window and its controls, calls onInitDialog, shows the window and runs until
    /// endDialog or a quit message; destroys the window and returns the end result
    /// (kDialogQuit for a quit message, kDialogCancel for Escape or the window's close button).
    int doModal();
    /// Ends the modal run with `result`.
    void endDialog(int result);

    /// Called once the controls exist, before the window is shown. The default gives the focus
    /// to the first control that takes it and returns true.
    virtual bool onInitDialog();

    /// The dialog's window, null outside doModal.
    GtkWidget* window() const { return fWindow; }
    /// The widget of control `controlId`, null when there is none (or outside doModal).
    GtkWidget* control(int controlId) const;
    /// The template row of control `controlId`, null when there is none.
    const TdialogItem* item(int controlId) const;
    const TdialogTemplate& dialogTemplate() const { return fTemplate; }

    /// Sets the window's icon (the big one, `big`, is the one the window manager shows); the
    /// dialog keeps its own reference.
    void setIcon(GdkPixbuf* icon, bool big);
    /// Whether the window is minimised.
    bool isIconic() const;

    /// Calls the command handler of control `controlId`; false when the map has none.
    bool dispatchCommand(int controlId);
    /// Calls the paint handler; false when there is none or it left painting to the default.
    bool dispatchPaint(TpaintContext& context);
    /// The query-drag-icon handler's icon, or null when the map has none.
    GdkPixbuf* dispatchQueryDragIcon();

    /// Fills the client area behind a minimised window's icon with the dialog background.
    void eraseIconBackground(TpaintContext& context) const;

protected:
    /// The dialog's message map; the base dialog handles nothing.
    virtual std::span<const TmessageMapEntry> messageMap() const { return {}; }

private:
    struct Tcontrol;
    void createWindow();
    void destroyWindow();
    static gboolean onDraw(GtkWidget* widget, cairo_t* cairo, gpointer dialog);
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer dialog);
    static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer dialog);
    static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer dialog);

    const TdialogTemplate& fTemplate;
    GtkWidget* fWindow = nullptr;
    std::vector<Tcontrol*> fControls;
    GMainLoop* fLoop = nullptr;
    int fResult = 0;
    bool fIconic = false;
    GdkPixbuf* fBigIcon = nullptr;
    GdkPixbuf* fSmallIcon = nullptr;
    GtkCssProvider* fStyle = nullptr;

    friend class TpictureButton;
};

/// What an owner-drawn button's face shows.
struct TbuttonState {
    bool fSelected = false; ///< pressed: the pointer is held down on it, or the space bar
    bool fFocus = false;    ///< has the keyboard focus
};

/// A picture button: draws an owner-drawn button of a dialog with up ("U"), down ("D") and
/// focused ("F") faces, the bitmaps named after the button's caption.
class TpictureButton {
public:
    TpictureButton() = default;
    ~TpictureButton();
    TpictureButton(const TpictureButton&) = delete;
    TpictureButton& operator=(const TpictureButton&) = delete;

    /// Attaches to the owner-drawn button `controlId` of `parent`, loads the faces named by its
    /// caption and sizes the button to the up face. False, leaving the button as it was, when
    /// there is no such button or no up face.
    bool autoLoad(int controlId, Tdialog& parent);
    /// Loads the faces from the named resources; a missing down or focused face falls back to
    /// the up face when drawn. False when the up face is missing.
    bool loadBitmaps(std::string_view up, std::string_view down, std::string_view focused);

    /// The face to draw in `state`: down when selected, else focused when focused, else up.
    GdkPixbuf* face(TbuttonState state) const;

private:
    GdkPixbuf* fUp = nullptr;
    GdkPixbuf* fDown = nullptr;
    GdkPixbuf* fFocused = nullptr;
    GtkWidget* fWidget = nullptr;
    void release();
};
