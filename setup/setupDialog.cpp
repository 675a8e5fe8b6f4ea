// The dialog's template, action table and handlers. The root is computed afresh for every
// request from the program's own path, with no length limit: a fixed buffer would silently cut a
// long path and send every request to a wrong directory.
#include "setup/setupDialog.h"

#include "setup/setupResources.h"
#include "setup/setupShell.h"

namespace {

// Defines the setup dialog's layout, its message table and its handlers. The template places five
// owner-drawn buttons and two pictures, and the message map sends paint, drag-icon and button
// commands to TsetupDialog's methods. The four action buttons all go through runShellAction, which
// takes the program's directory from mediumRoot and then the verb, file and directory from
// shellActionFor. TsetupApp::initInstance runs the dialog modally and then ends the program.
constexpr TdialogItem kSetupItems[] = {
    {kIdInstall, TcontrolKind::ownerDrawButton, "INSTALL", 17, 133, 132, 12},
    {kIdReadme, TcontrolKind::ownerDrawButton, "README", 17, 144, 132, 12},
    {kIdExplore, TcontrolKind::ownerDrawButton, "EXPLORE", 17, 155, 132, 12},
    {kIdTutorial, TcontrolKind::ownerDrawButton, "TUTORIAL", 17, 166, 132, 12},
    {kIdExit, TcontrolKind::ownerDrawButton, "EXIT", 17, 177, 132, 12},
    {kNoControlId, TcontrolKind::staticPicture, "135", 0, 0, 128, 103},
    {kNoControlId, TcontrolKind::staticPicture, "133", 148, 0, 201, 198},
};

constexpr TdialogTemplate kSetupTemplate = {
    kSetupDialogId,
    349,
    198,
    "MS Sans Serif",
    8,
    "Quon Installation",
    kStylePopup | kStyleVisible | kStyleCaption | kStyleSysMenu | kStyleModalFrame | kStyleSetFont,
    kSetupItems,
};

const TmessageMapEntry kSetupMessageMap[] = {
    onPaintEntry(&TsetupDialog::onPaint),
    onQueryDragIconEntry(&TsetupDialog::onQueryDragIcon),
    onCommandEntry(kIdExplore, &TsetupDialog::onExplore),
    onCommandEntry(kIdInstall, &TsetupDialog::onInstall),
    onCommandEntry(kIdTutorial, &TsetupDialog::onTutorial),
    onCommandEntry(kIdReadme, &TsetupDialog::onReadme),
    onCommandEntry(kIdExit, &TsetupDialog::onExit),
};

} // namespace

const TdialogTemplate& setupDialogTemplate() {
    return kSetupTemplate;
}

// Cuts the path at its last '/'. For example, "a/b/setup" gives "a/b", "/setup" gives "", and a
// path with no slash is returned whole.
std::string mediumRoot(std::string_view programPath) {
    const std::size_t slash = programPath.rfind('/');
    return std::string(slash == std::string_view::npos ? programPath
                                                       : programPath.substr(0, slash));
}

// Explore passes the root as both the file and the directory. Any other ID, including kIdExit,
// gives nullopt, so runShellAction does nothing for it.
std::optional<TshellAction> shellActionFor(int controlId, std::string_view root) {
    const std::string base(root);
    switch (controlId) {
    case kIdExplore: return TshellAction{"explore", base, base};
    case kIdInstall: return TshellAction{"open", "Setup.exe", base + "/Quon"};
    case kIdTutorial: return TshellAction{"open", "index.html", base + "/Quon/Tutorials"};
    case kIdReadme: return TshellAction{"open", "ReadMe.txt", base};
    default: return std::nullopt;
    }
}

TiconOrigin iconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
    // The icon is centred, rounding half a pixel toward the bottom right. For example, a client
    // width of 33 with an icon width of 32 gives 1, and a width of 32 gives 0.
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

// The dialog owns fIcon, and the destructor drops its one reference when loading succeeded.
TsetupDialog::TsetupDialog() : Tdialog(kSetupTemplate), fIcon(loadPicture(kProgramIconId)) {}

TsetupDialog::~TsetupDialog() {
    if (fIcon)
        g_object_unref(fIcon);
}

std::span<const TmessageMapEntry> TsetupDialog::messageMap() const {
    return kSetupMessageMap;
}

bool TsetupDialog::onInitDialog() {
    Tdialog::onInitDialog();
    setIcon(fIcon, true);
    // Button i is bound to control ID kIdInstall + i, so the IDs must run consecutively from
    // kIdInstall in the order of fButtons.
    for (int i = 0; i < static_cast<int>(fButtons.size()); ++i)
        fButtons[static_cast<std::size_t>(i)].autoLoad(kIdInstall + i, *this);
    return true;
}

bool TsetupDialog::onPaint(TpaintContext& context) {
    // Paints only while the window is iconic; returning false leaves normal painting to the
    // default handler.
    if (!context.fIconic)
        return false;
    eraseIconBackground(context);
    if (fIcon) {
        const TiconOrigin origin = iconOrigin(context.fClientWidth, context.fClientHeight,
                                              kSystemIconSize, kSystemIconSize);
        gdk_cairo_set_source_pixbuf(context.fCairo, fIcon, origin.fX, origin.fY);
        cairo_paint(context.fCairo);
    }
    return true;
}

GdkPixbuf* TsetupDialog::onQueryDragIcon() {
    return fIcon;
}

void TsetupDialog::runShellAction(int controlId) {
    const std::optional<TshellAction> action = shellActionFor(controlId, mediumRoot(programPath()));
    // The result is not examined: a failure shows nothing, and the dialog stays for another try.
    if (action)
        shellExecute(window(), action->fVerb, action->fFile, action->fDirectory);
}

void TsetupDialog::onExplore() {
    runShellAction(kIdExplore);
}
void TsetupDialog::onInstall() {
    runShellAction(kIdInstall);
}
void TsetupDialog::onTutorial() {
    runShellAction(kIdTutorial);
}
void TsetupDialog::onReadme() {
    runShellAction(kIdReadme);
}

void TsetupDialog::onExit() {
    // When an application is current it is asked to quit; otherwise the modal dialog is ended
    // directly.
    if (Tapplication* application = Tapplication::current())
        application->postQuitMessage(0);
    else
        endDialog(0);
}

bool TsetupApp::initInstance() {
    setDialogBkColor({0, 0, 0}, {255, 255, 255});
    TsetupDialog dialog;
    // fMainWindow points at this stack dialog only while doModal runs, and it is cleared before
    // the dialog is destroyed.
    fMainWindow = &dialog;
    dialog.doModal();
    fMainWindow = nullptr;
    // The dialog has run: end the program rather than start the application's message loop.
    return false;
}
