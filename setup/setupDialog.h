// The setup dialog: the dialog of the distribution medium, with five picture buttons that start
// the installer, open the read-me, explore the medium, open the tutorials' index and end the
// program, and two pictures. The layout is template 102; the medium's root is the directory of
// the running program, and each button's shell request is a row of one action table.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "setup/setupFramework.h"

/// Control ids of the dialog's buttons.
enum TsetupControl : int {
    kIdInstall = 1000,
    kIdReadme = 1001,
    kIdExplore = 1002,
    kIdTutorial = 1003,
    kIdExit = 1004,
};

/// The dialog template's id, the program icon and the two pictures.
inline constexpr int kSetupDialogId = 102;
inline constexpr int kProgramIconId = 128;
inline constexpr int kRightPictureId = 133;
inline constexpr int kLeftPictureId = 135;

/// Dialog template 102: 349 by 198 dialog units, "Quon Installation", seven controls.
const TdialogTemplate& setupDialogTemplate();

/// The medium's root: `programPath` cut at its last "/" (which is dropped); a path without one is
/// the root whole. The program at "/setup" gives the empty root, whose folders are "/Quon" and
/// so on, as a program at a drive's root gives the bare drive.
std::string mediumRoot(std::string_view programPath);

/// One shell request of a button.
struct TshellAction {
    std::string fVerb;
    std::string fFile;
    std::string fDirectory;
    bool operator==(const TshellAction&) const = default;
};

/// The shell request of button `controlId` on a medium whose root is `root`; none for EXIT and
/// for ids that are no shell button.
std::optional<TshellAction> shellActionFor(int controlId, std::string_view root);

/// Where a minimised window's icon of `iconWidth` by `iconHeight` sits in a client area of
/// `clientWidth` by `clientHeight`: x = (client width - icon width + 1) / 2, y likewise.
struct TiconOrigin {
    int fX = 0;
    int fY = 0;
    bool operator==(const TiconOrigin&) const = default;
};
TiconOrigin iconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

/// The dialog object. Its icon is loaded when it is constructed, so it may be built without a
/// display; the buttons are attached when the window exists.
class TsetupDialog : public Tdialog {
public:
    TsetupDialog();
    ~TsetupDialog() override;

    bool onInitDialog() override;

    /// Paint: a minimised window shows the program icon centred on the dialog background; a
    /// window that is not minimised is left to the default painting (false).
    bool onPaint(TpaintContext& context);
    /// Query-drag-icon: the program icon.
    GdkPixbuf* onQueryDragIcon();
    void onExplore();
    void onInstall();
    void onTutorial();
    void onReadme();
    /// Ends the program with exit code 0.
    void onExit();

    /// The message map, in the order it is searched.
    std::span<const TmessageMapEntry> messageMap() const override;

private:
    void runShellAction(int controlId);

    std::array<TpictureButton, 5> fButtons;
    GdkPixbuf* fIcon = nullptr;
};

/// The application object of the setup program: sets the dialog colours and runs the dialog.
class TsetupApp : public Tapplication {
public:
    bool initInstance() override;
};
