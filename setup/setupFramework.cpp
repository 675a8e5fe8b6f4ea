// The framework over GTK 3. A dialog is a GtkWindow holding a GtkFixed, on which each template
// control sits at its position converted from dialog units. Owner-drawn buttons are drawing areas
// that behave as push buttons (pointer and keyboard, with the pressed look while held) and ask
// the picture button attached to them to draw their face; without one they draw nothing. The
// window's colours come from a style sheet of its own, made from the application's dialog
// colours. Modal runs are nested GLib main loops.
#include "setup/setupFramework.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "setup/setupResources.h"

namespace {

// Set by the latest Tapplication constructor and read by current(); the destructor clears it only
// while it still points at the object being destroyed, so ending an older application leaves a
// newer one current.
Tapplication* theApplication = nullptr;

/// a * b / c rounded half away from zero, for the non-negative and negative sizes a template may
/// hold alike.
int mulDiv(int a, int b, int c) {
    // The product is taken in 64 bits so that a size times the base unit cannot overflow int
    // before the division. Example: 349 * 6 / 4 gives product 2094, half 2, (2094 + 2) / 4 = 524,
    // since 523.5 rounds up.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    // A negative product is rounded on its magnitude and then negated: -2094 gives -((2094 + 2) /
    // 4) = -524, where (product + half) / c would truncate toward zero to -523. Both callers pass
    // 4 or 8 as c.
    return static_cast<int>(product >= 0 ? (product + half) / c : -((-product + half) / c));
}

// Decimal channels 0 to 255 in a CSS rgb() function, e.g. {240, 240, 240} gives
// "rgb(240,240,240)".
std::string cssColor(Tcolor color) {
    return "rgb(" + std::to_string(color.fRed) + "," + std::to_string(color.fGreen) + "," +
           std::to_string(color.fBlue) + ")";
}

} // namespace

// Four horizontal units make one base unit of 6 pixels: 10 units become 60 / 4 = 15 pixels, and
// 349 units become 524.
int dialogUnitsToPixelsX(int units) {
    return mulDiv(units, kDialogBaseUnitX, 4);
}
// Eight vertical units make one base unit of 13 pixels: 198 units give 2574, plus 4, over 8 = 322
// (321.75 rounded).
int dialogUnitsToPixelsY(int units) {
    return mulDiv(units, kDialogBaseUnitY, 8);
}

// Position and size are converted one by one, so the pixel width is the rounded width, not the
// difference of two rounded edges.
TpixelRect controlRect(const TdialogItem& item) {
    return {dialogUnitsToPixelsX(item.fX), dialogUnitsToPixelsY(item.fY),
            dialogUnitsToPixelsX(item.fWidth), dialogUnitsToPixelsY(item.fHeight)};
}

// Only the template's size counts; createWindow requests this size for the GtkFixed that holds the
// controls.
TpixelRect clientRect(const TdialogTemplate& dialogTemplate) {
    return {0, 0, dialogUnitsToPixelsX(dialogTemplate.fWidth),
            dialogUnitsToPixelsY(dialogTemplate.fHeight)};
}

// ---------------------------------------------------------------------------------------------
// Application

Tapplication::Tapplication() {
    // Each construction makes the new object current, replacing any earlier one.
    theApplication = this;
}

Tapplication::~Tapplication() {
    if (theApplication == this)
        theApplication = nullptr;
}

// Null before any application is built or after the current one is destroyed; createWindow and
// eraseIconBackground then use light grey and black.
Tapplication* Tapplication::current() {
    return theApplication;
}

// The colours are only stored; createWindow reads them when it builds a window, so a window that
// already exists keeps the style sheet it was made with.
void Tapplication::setDialogBkColor(Tcolor background, Tcolor text) {
    fDialogBackground = background;
    fDialogText = text;
}

int Tapplication::run(int& argc, char**& argv) {
    // argc and argv are taken by reference because gtk_init_check may remove the options it
    // handles from them.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s: cannot open the display\n", argc > 0 ? argv[0] : "setup");
        return 1;
    }
    // The main loop runs only when initInstance asks for it and has not posted a quit; a dialog
    // program that quits from its dialog skips the loop and returns the posted code.
    if (initInstance() && !fQuitPosted) {
        fLoop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(fLoop);
        g_main_loop_unref(fLoop);
        fLoop = nullptr;
    }
    return fExitCode;
}

void Tapplication::postQuitMessage(int exitCode) {
    // Once set, every later doModal returns kDialogQuit at once, without building a window.
    fQuitPosted = true;
    fExitCode = exitCode;
    // The main window's modal run ends with kDialogQuit as its result, so its doModal returns that
    // value.
    if (fMainWindow)
        fMainWindow->endDialog(kDialogQuit);
    // fLoop exists only while run's main loop runs; before it, the call just records the quit and
    // the code.
    if (fLoop)
        g_main_loop_quit(fLoop);
}

// ---------------------------------------------------------------------------------------------
// Owner-drawn buttons

struct Tdialog::Tcontrol {
    Tdialog* fDialog = nullptr;
    // Points into the template's item span, so the template must outlive the window; its fId is
    // what dispatchCommand and Tdialog::control look for.
    const TdialogItem* fItem = nullptr;
    GtkWidget* fWidget = nullptr;
    TpictureButton* fPicture = nullptr;  // the owner's drawing of a button, once attached
    GdkPixbuf* fStaticPicture = nullptr; // a static control's bitmap
    bool fPointerHeld = false;           // the first button went down on it and is held
    bool fPointerInside = false;         // ... and the pointer is over it
    bool fKeyHeld = false;               // the space bar went down on it and is held

    // Selected while space is held, or while the first button is held and the pointer is still
    // over the control; dragging off drops the pressed look but keeps the hold, so dragging back
    // on restores it.
    TbuttonState state() const {
        return {(fPointerHeld && fPointerInside) || fKeyHeld, gtk_widget_has_focus(fWidget) != 0};
    }
    // A hit test in widget coordinates against the allocation; a redraw is queued only when the
    // inside state flips, so motion within the button repaints nothing.
    void setPointerInside(double x, double y) {
        const bool inside = x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(fWidget) &&
                            y < gtk_widget_get_allocated_height(fWidget);
        if (inside != fPointerInside) {
            fPointerInside = inside;
            gtk_widget_queue_draw(fWidget);
        }
    }
    void click() {
        // The handler may end the dialog, which destroys this control: touch nothing after it.
        fDialog->dispatchCommand(fItem->fId);
    }

    // An attached picture button's face wins over a static bitmap; with neither nothing is
    // painted, and returning TRUE ends the draw signal's emission either way.
    static gboolean onDraw(GtkWidget*, cairo_t* cairo, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        GdkPixbuf* picture = control->fStaticPicture;
        if (control->fPicture)
            picture = control->fPicture->face(control->state());
        if (picture) {
            gdk_cairo_set_source_pixbuf(cairo, picture, 0, 0);
            cairo_paint(cairo);
        }
        return TRUE;
    }
    static gboolean onButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        // Only a single press of the first button starts a hold; double and triple press events
        // and other buttons are passed on.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
            return FALSE;
        // The button takes the focus on press, so after release it shows its focused face and
        // Enter or space act on it.
        gtk_widget_grab_focus(widget);
        control->fPointerHeld = true;
        control->fPointerInside = true;
        gtk_widget_queue_draw(widget);
        return TRUE;
    }
    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        if (control->fPointerHeld)
            control->setPointerInside(event->x, event->y);
        // Motion is only tracked, never consumed.
        return FALSE;
    }
    static gboolean onButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        // A release with no press on this control before it is ignored and passed on.
        if (event->button != 1 || !control->fPointerHeld)
            return FALSE;
        // The release position decides: letting go outside the button cancels the click.
        control->setPointerInside(event->x, event->y);
        const bool clicked = control->fPointerInside;
        // The hold is cleared and the redraw queued before click(), because click() must be the
        // last use of the control.
        control->fPointerHeld = false;
        gtk_widget_queue_draw(widget);
        if (clicked)
            control->click();
        return TRUE;
    }
    static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        switch (event->keyval) {
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            // Space only arms the button and shows it pressed; the click comes on release in
            // onKeyRelease. Key repeat sets the same flag again.
            control->fKeyHeld = true;
            gtk_widget_queue_draw(widget);
            return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            // The focused push button is the dialog's default: Enter clicks it.
            control->click();
            return TRUE;
        default: return FALSE;
        }
    }
    static gboolean onKeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        // Only the release of a space press made on this control clicks it.
        if ((event->keyval != GDK_KEY_space && event->keyval != GDK_KEY_KP_Space) ||
            !control->fKeyHeld)
            return FALSE;
        control->fKeyHeld = false;
        gtk_widget_queue_draw(widget);
        control->click();
        return TRUE;
    }
    static gboolean onFocusChange(GtkWidget* widget, GdkEventFocus*, gpointer data) {
        auto* control = static_cast<Tcontrol*>(data);
        // A focus change drops a held space bar, so releasing it elsewhere clicks nothing; the
        // redraw switches between the focused and up faces. FALSE lets GTK handle the focus change
        // too.
        control->fKeyHeld = false;
        gtk_widget_queue_draw(widget);
        return FALSE;
    }

    /// What makes a drawing area a push button: its signals and their handlers.
    static const std::pair<const char*, GCallback> kButtonSignals[7];
};

// createWindow connects each of these to every owner-drawn button, with its Tcontrol as the user
// data.
const std::pair<const char*, GCallback> Tdialog::Tcontrol::kButtonSignals[7] = {
    {"button-press-event", G_CALLBACK(onButtonPress)},
    {"button-release-event", G_CALLBACK(onButtonRelease)},
    {"motion-notify-event", G_CALLBACK(onMotion)},
    {"key-press-event", G_CALLBACK(onKeyPress)},
    {"key-release-event", G_CALLBACK(onKeyRelease)},
    {"focus-in-event", G_CALLBACK(onFocusChange)},
    {"focus-out-event", G_CALLBACK(onFocusChange)},
};

// ---------------------------------------------------------------------------------------------
// Dialog

Tdialog::Tdialog(const TdialogTemplate& dialogTemplate) : fTemplate(dialogTemplate) {}

Tdialog::~Tdialog() {
    // The window goes first, with its controls and style provider; the icons belong to the dialog
    // itself and outlive each modal run.
    destroyWindow();
    if (fBigIcon)
        g_object_unref(fBigIcon);
    if (fSmallIcon)
        g_object_unref(fSmallIcon);
}

const TdialogItem* Tdialog::item(int controlId) const {
    // Searches the template, so it works outside doModal; kNoControlId is refused so the static
    // pictures, which all carry it, are never returned.
    if (controlId == kNoControlId)
        return nullptr;
    for (const TdialogItem& row : fTemplate.fItems)
        if (row.fId == controlId)
            return &row;
    return nullptr;
}

GtkWidget* Tdialog::control(int controlId) const {
    if (controlId == kNoControlId)
        return nullptr;
    // Searches the live controls, so it finds nothing outside doModal; with repeated ids the first
    // one in fControls wins.
    for (const Tcontrol* control : fControls)
        if (control->fItem->fId == controlId)
            return control->fWidget;
    return nullptr;
}

void Tdialog::createWindow() {
    const uint32_t style = fTemplate.fStyle;
    fWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The extra reference keeps the window object alive until destroyWindow drops it after
    // gtk_widget_destroy.
    g_object_ref_sink(fWindow);
    gtk_window_set_title(GTK_WINDOW(fWindow), fTemplate.fTitle);
    // Without kStyleCaption the window has no decorations at all; without kStyleSysMenu its close
    // button is hidden.
    gtk_window_set_decorated(GTK_WINDOW(fWindow), (style & kStyleCaption) != 0);
    gtk_window_set_deletable(GTK_WINDOW(fWindow), (style & kStyleSysMenu) != 0);
    if (style & kStyleModalFrame) {
        gtk_window_set_resizable(GTK_WINDOW(fWindow), FALSE);
        gtk_window_set_type_hint(GTK_WINDOW(fWindow), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    gtk_window_set_position(GTK_WINDOW(fWindow), GTK_WIN_POS_CENTER);

    // The dialog colours of the application, as a style sheet of this window alone.
    Tcolor background{240, 240, 240};
    Tcolor text{0, 0, 0};
    if (const Tapplication* application = Tapplication::current()) {
        background = application->dialogBackground();
        text = application->dialogText();
    }
    fStyle = gtk_css_provider_new();
    const std::string css = "window.setupDialog { background-color: " + cssColor(background) +
                            "; color: " + cssColor(text) + "; }";
    gtk_css_provider_load_from_data(fStyle, css.c_str(), -1, nullptr);
    GtkStyleContext* context = gtk_widget_get_style_context(fWindow);
    // The provider goes to this window's style context alone and matches through the setupDialog
    // class, so other windows keep their own colours.
    gtk_style_context_add_class(context, "setupDialog");
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(fStyle),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* fixed = gtk_fixed_new();
    const TpixelRect client = clientRect(fTemplate);
    // The fixed container, not the window, requests the client size, so decorations add to it
    // instead of taking from it.
    gtk_widget_set_size_request(fixed, client.fWidth, client.fHeight);
    gtk_container_add(GTK_CONTAINER(fWindow), fixed);

    // Pictures first: where a button overlaps a picture (by one dialog unit, in the layout this
    // framework was made for) the button, which takes clicks, is drawn on top.
    for (const TcontrolKind kind : {TcontrolKind::staticPicture, TcontrolKind::ownerDrawButton}) {
        // Each pass walks the whole template, so within one kind the controls keep template order.
        for (const TdialogItem& row : fTemplate.fItems) {
            if (row.fKind != kind)
                continue;
            auto* control = new Tcontrol;
            control->fDialog = this;
            control->fItem = &row;
            control->fWidget = gtk_drawing_area_new();
            const TpixelRect rect = controlRect(row);
            if (kind == TcontrolKind::staticPicture) {
                // A picture control takes the size of its bitmap.
                control->fStaticPicture = loadPicture(row.fText);
                if (control->fStaticPicture)
                    gtk_widget_set_size_request(control->fWidget,
                                                gdk_pixbuf_get_width(control->fStaticPicture),
                                                gdk_pixbuf_get_height(control->fStaticPicture));
                else
                    gtk_widget_set_size_request(control->fWidget, rect.fWidth, rect.fHeight);
            } else {
                gtk_widget_set_size_request(control->fWidget, rect.fWidth, rect.fHeight);
                // Being focusable is what lets onInitDialog's default pick the first button.
                gtk_widget_set_can_focus(control->fWidget, TRUE);
                gtk_widget_add_events(control->fWidget,
                                      GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK |
                                          GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
                for (const auto& [signal, handler] : Tcontrol::kButtonSignals)
                    g_signal_connect(control->fWidget, signal, handler, control);
            }
            g_signal_connect(control->fWidget, "draw", G_CALLBACK(Tcontrol::onDraw), control);
            // The position comes from the template in pixels; the size was set by the request
            // above.
            gtk_fixed_put(GTK_FIXED(fixed), control->fWidget, rect.fX, rect.fY);
            // fControls owns each Tcontrol; destroyWindow deletes them.
            fControls.push_back(control);
        }
    }
    // The window's own drawing, before GTK's: the paint handler may take over (minimised).
    g_signal_connect(fWindow, "draw", G_CALLBACK(onDraw), this);
    // Closing the window and Escape both end the run with kDialogCancel.
    g_signal_connect(fWindow, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(fWindow, "key-press-event", G_CALLBACK(onKeyPress), this);
    // Keeps fIconic current for isIconic and the paint context.
    g_signal_connect(fWindow, "window-state-event", G_CALLBACK(onWindowState), this);

    // Until onInitDialog sets one, the window manager shows the drag icon, as a minimised
    // window without an icon of its own would.
    if (GdkPixbuf* dragIcon = dispatchQueryDragIcon())
        gtk_window_set_icon(GTK_WINDOW(fWindow), dragIcon);
}

void Tdialog::destroyWindow() {
    // Returns at once without a window, so the destructor may call it after doModal has already
    // destroyed everything.
    if (!fWindow)
        return;
    // Widgets are destroyed before their Tcontrol objects are deleted, so no signal handler runs
    // on a deleted control.
    gtk_widget_destroy(fWindow);
    g_object_unref(fWindow);
    fWindow = nullptr;
    for (Tcontrol* control : fControls) {
        if (control->fStaticPicture)
            g_object_unref(control->fStaticPicture);
        delete control;
    }
    fControls.clear();
    g_object_unref(fStyle);
    fStyle = nullptr;
}

bool Tdialog::onInitDialog() {
    // Template order decides; static pictures never get can_focus, so the first owner-drawn button
    // takes the focus.
    for (const TdialogItem& row : fTemplate.fItems) {
        GtkWidget* widget = control(row.fId);
        if (widget && gtk_widget_get_can_focus(widget)) {
            gtk_widget_grab_focus(widget);
            break;
        }
    }
    return true;
}

int Tdialog::doModal() {
    // A posted quit returns kDialogQuit at once, without building a window.
    if (const Tapplication* application = Tapplication::current();
        application && application->quitPosted())
        return kDialogQuit;
    createWindow();
    // Reset before onInitDialog, so no earlier run's result is returned.
    fResult = 0;
    onInitDialog();
    // Without kStyleVisible the window stays hidden, and the loop runs until endDialog or a quit.
    if (fTemplate.fStyle & kStyleVisible)
        gtk_widget_show_all(fWindow);
    fLoop = g_main_loop_new(nullptr, FALSE);
    // A nested loop on the default context: events of every window are still dispatched during the
    // run.
    g_main_loop_run(fLoop);
    g_main_loop_unref(fLoop);
    fLoop = nullptr;
    // This runs after the loop returns, so the handler that called endDialog has finished before
    // its control is freed.
    destroyWindow();
    return fResult;
}

void Tdialog::endDialog(int result) {
    // Only stores the result and stops the loop; doModal destroys the window. A second call before
    // the loop exits replaces the result.
    fResult = result;
    if (fLoop)
        g_main_loop_quit(fLoop);
}

void Tdialog::setIcon(GdkPixbuf* icon, bool big) {
    GdkPixbuf*& slot = big ? fBigIcon : fSmallIcon;
    // The new icon is referenced before the old one is dropped, so setting the icon already held
    // does not free it in between.
    if (icon)
        g_object_ref(icon);
    if (slot)
        g_object_unref(slot);
    slot = icon;
    // Outside doModal the icon is only kept.
    if (!fWindow)
        return;
    // The window manager picks the size it needs from the list; the big icon comes first.
    GList* icons = nullptr;
    // Prepending the small icon and then the big one puts the big one first.
    if (fSmallIcon)
        icons = g_list_prepend(icons, fSmallIcon);
    if (fBigIcon)
        icons = g_list_prepend(icons, fBigIcon);
    gtk_window_set_icon_list(GTK_WINDOW(fWindow), icons);
    // Frees only the list cells, not the pixbufs it points to.
    g_list_free(icons);
}

bool Tdialog::isIconic() const {
    return fIconic;
}

bool Tdialog::dispatchCommand(int controlId) {
    // The first entry that fits wins; later duplicates are never reached.
    for (const TmessageMapEntry& entry : messageMap())
        if (entry.fMessage == Tmessage::command && entry.fControlId == controlId &&
            entry.fOnCommand) {
            (this->*entry.fOnCommand)();
            return true;
        }
    return false;
}

bool Tdialog::dispatchPaint(TpaintContext& context) {
    // Only the first paint entry is used; its return value is the result.
    for (const TmessageMapEntry& entry : messageMap())
        if (entry.fMessage == Tmessage::paint && entry.fOnPaint)
            return (this->*entry.fOnPaint)(context);
    return false;
}

GdkPixbuf* Tdialog::dispatchQueryDragIcon() {
    // The icon is returned as the handler gives it; no reference is taken here.
    for (const TmessageMapEntry& entry : messageMap())
        if (entry.fMessage == Tmessage::queryDragIcon && entry.fOnQueryDragIcon)
            return (this->*entry.fOnQueryDragIcon)();
    return nullptr;
}

void Tdialog::eraseIconBackground(TpaintContext& context) const {
    // The same light grey default as createWindow's.
    Tcolor background{240, 240, 240};
    if (const Tapplication* application = Tapplication::current())
        background = application->dialogBackground();
    // Saving and restoring keeps the fill colour from reaching later drawing on the context.
    cairo_save(context.fCairo);
    cairo_set_source_rgb(context.fCairo, background.fRed / 255.0, background.fGreen / 255.0,
                         background.fBlue / 255.0);
    cairo_rectangle(context.fCairo, 0, 0, context.fClientWidth, context.fClientHeight);
    cairo_fill(context.fCairo);
    cairo_restore(context.fCairo);
}

gboolean Tdialog::onDraw(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    auto* dialog = static_cast<Tdialog*>(data);
    TpaintContext context{cairo, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget), dialog->isIconic()};
    // Connected before GTK's own drawing: TRUE from the paint handler stops it, FALSE lets GTK
    // draw the background and the controls.
    return dialog->dispatchPaint(context) ? TRUE : FALSE;
}

gboolean Tdialog::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Tdialog*>(data)->endDialog(kDialogCancel);
    return TRUE; // the window goes when doModal returns
}

gboolean Tdialog::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    // The buttons' key handlers return FALSE for Escape, so it reaches the window and cancels.
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    static_cast<Tdialog*>(data)->endDialog(kDialogCancel);
    return TRUE;
}

gboolean Tdialog::onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* dialog = static_cast<Tdialog*>(data);
    // Only the iconified bit of the new state counts.
    const bool iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (iconic != dialog->fIconic) {
        dialog->fIconic = iconic;
        gtk_widget_queue_draw(widget);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Picture buttons

TpictureButton::~TpictureButton() {
    release();
}

void TpictureButton::release() {
    // Each face is unreffed and nulled, so release may run any number of times.
    for (GdkPixbuf** face : {&fUp, &fDown, &fFocused}) {
        if (*face)
            g_object_unref(*face);
        *face = nullptr;
    }
}

bool TpictureButton::loadBitmaps(std::string_view up, std::string_view down,
                                 std::string_view focused) {
    // The up face is loaded before release, so a missing up face leaves the old faces in place.
    GdkPixbuf* upFace = loadPicture(up);
    if (!upFace)
        return false;
    release();
    fUp = upFace;
    // Either of these may be null; face() then falls back.
    fDown = loadPicture(down);
    fFocused = loadPicture(focused);
    return true;
}

GdkPixbuf* TpictureButton::face(TbuttonState state) const {
    // Example: selected and focused with a down face gives the down face; focused with no focused
    // face gives the up face.
    if (state.fSelected && fDown)
        return fDown;
    if (state.fFocus && fFocused)
        return fFocused;
    return fUp;
}

bool TpictureButton::autoLoad(int controlId, Tdialog& parent) {
    const TdialogItem* row = parent.item(controlId);
    if (!row || row->fKind != TcontrolKind::ownerDrawButton)
        return false;
    // The live control for the row; none exists outside doModal, so the call then fails.
    Tdialog::Tcontrol* target = nullptr;
    for (Tdialog::Tcontrol* control : parent.fControls)
        if (control->fItem == row)
            target = control;
    if (!target)
        return false;
    const std::string caption = row->fText;
    // A caption C names the faces CU, CD and CF.
    if (!loadBitmaps(caption + "U", caption + "D", caption + "F"))
        return false;
    // When this picture was attached to another widget, every control still pointing at it is
    // detached, so one picture button draws only one control.
    if (fWidget && fWidget != target->fWidget)
        for (Tdialog::Tcontrol* control : parent.fControls)
            if (control->fPicture == this)
                control->fPicture = nullptr;
    fWidget = target->fWidget;
    target->fPicture = this;
    // The button takes the size of its face.
    gtk_widget_set_size_request(fWidget, gdk_pixbuf_get_width(fUp), gdk_pixbuf_get_height(fUp));
    gtk_widget_queue_draw(fWidget);
    return true;
}
