#pragma once
// The picture view's input as decisions: which wheel action runs, where a step through the folder
// goes, what a key, a click or a right-button release does, how far a scroll moves, the zoom box's
// repeat and the wheel's thumbnail preview. The window turns events into these calls and carries
// out the answer. (The wheel and click zoom steps are TPictureView::WheelZoomStep and ClickZoomStep.)
#include <QString>
#include <Qt>

// The wheel action (0..5, the wheel1/wheel2/wheel3 settings) for a wheel turn: wheel2 with exactly
// Ctrl held, wheel3 with exactly Shift, else wheel1; a step of the zoom box's repeat timer always
// zooms (action 1).
int WheelActionFor(Qt::KeyboardModifiers mods, int wheel1, int wheel2, int wheel3, bool fromRefreshTimer);

enum class TStepKind {
    Nothing,
    Select, // select the entry at Index
    Ask,    // ask Question (Yes, No, and Abort while the picture page is shown); Yes selects Index
};

struct TStepDecision {
    TStepKind Kind = TStepKind::Nothing;
    int Index = -1;
    QString Question;
};

// A step to the next (Next) or previous entry from Index in a list of Count entries. At either end,
// the wrap-around question, unless a picture load runs (LoadBusy) or the move-confirm option
// (setup_moveconfirm) is on. A negative index, or one beyond the list, does nothing.
TStepDecision StepDecision(bool next, int index, int count, bool loadBusy, bool moveConfirm);

// Commands of the picture view's keys.
enum class TPictureKey {
    None,
    BeforeFile,
    NextFile,
    ReturnFromPicture,
    TurnRight, // Rolate_90Plus
    TurnLeft,  // Rolate_90Minus
    Delete,
    ScrollDown,
    ScrollUp,
    ScrollLeft,
    ScrollRight,
    CheckMark,
    BeforeFileKeepZoom, // BeforeFile with setup_noauto forced on for that step
    NextFileKeepZoom,
    Zoom100,
    WheelPlus,  // the plain-wheel action with delta +1
    WheelMinus, // and with delta -1
    AutoFit,
};

// The command of a key press (Qt key code and modifiers) in the picture view. Numeric-keypad keys
// are those with Qt::KeypadModifier; the digits and signs of the main keyboard do nothing here. The
// arrows, Backspace, Enter and Delete act with or without that modifier.
TPictureKey PictureKeyCommand(int qtKey, Qt::KeyboardModifiers mods);

// True when releasing the key returns to the browser (numeric 0).
bool PictureKeyUpReturns(int qtKey, Qt::KeyboardModifiers mods);

// Pixels a scroll by key or wheel moves: a tenth of the view's extent, halves to even.
int ScrollStep(int viewExtent);

// What an assignable click does.
enum class TClickCommand {
    None,
    ZoomToggle, // zoombClick: fit at exactly 100 %, else 100 %
    ReturnFromPicture,
    NextFile,
    BeforeFile,
    PopupMenu,        // the picture menu at the pointer
    ShellContextMenu, // the shell's context menu of the current file, then a folder refresh
};

// A left press in the picture view: Ctrl + click runs the wheel5 action, a double click the wheel4
// action (both nothing while trimming). SkipMouseUp (may be null) tells whether the view's own
// handling of the coming release (the click zoom) is to be skipped: with Ctrl and wheel5 set, and on
// every left press when wheel4 is set. Shift turns "next" into "previous".
TClickCommand LeftPressAction(bool ctrl, bool doubleClick, bool shift, int wheel4, int wheel5, bool trimming,
                              bool* skipMouseUp);

// A right-button release: without Ctrl the picture menu, with Ctrl the wheel6 action. Shift turns
// "previous" into "next".
TClickCommand RightReleaseAction(bool ctrl, bool shift, int wheel6);

// The status-bar zoom box: held down, it steps at once, again after ZoomRepeatFirstInterval, then
// after ZoomRepeatInterval of the zoom each step reached. Released, the timer rests at
// RefreshRestInterval.
constexpr int ZoomRepeatFirstInterval = 500;
constexpr int RefreshRestInterval = 150;
int ZoomRepeatInterval(double zoomAfterStep);

// Wheel action 3: the entry previewed after a wheel turn by Delta, from the previewed entry Tag in
// a list of ItemCount entries (turning towards the user goes forward). The switch to the previewed
// entry follows PreviewSwitchDelay after the last turn.
constexpr int PreviewSwitchDelay = 1000;
int PreviewTarget(int tag, int delta, int itemCount);
