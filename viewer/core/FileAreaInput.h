#pragma once
// The file area's keys: the table that the thumbnail grid and the detail list share (the numeric
// keypad included), the character keys of the grid, the list and the picture, and where Tab moves
// the focus between the folder tree, the file area and the information tree.
#include <QString>
#include <Qt>

enum class TFileAreaCommand {
    None,
    Move,         // the grid or list moves its current entry by Key instead
    Open,         // Enter, numeric 0, numeric +
    Delete,       // Delete
    TurnLeft,     // E
    TurnRight,    // R
    CycleStyle,   // numeric 1
    YCbCrWarning, // numeric 3
    ToggleMark,   // numeric 5
};

struct TFileAreaKey {
    TFileAreaCommand Command = TFileAreaCommand::None;
    int Key = 0; // with Move: the key the grid or list takes in place of the pressed one
};

// The file area's meaning of a key going down: Backspace and numeric 4, 6, 8, 2, 7 and 9 move like
// Left, Right, Up, Down, Page Up and Page Down; E and R turn unless Alt alone is held.
TFileAreaKey FileAreaKeyOf(int qtKey, Qt::KeyboardModifiers mods);

enum class TFileAreaChar {
    None,
    NextFile,      // Space
    MarkAndNext,   // t, T
    UnmarkAndNext, // f, F
};

// The character keys of the file area and the picture (Text is the key event's text).
TFileAreaChar FileAreaCharOf(const QString& text);

enum class TFocusTarget { None, InfoTree, FolderTree, Grid, List, Picture };

struct TFocusPanels {
    bool PictureShown = false;
    bool InfoShown = false;     // the information panel
    bool InfoTreeShown = false; // its tree (not only the histogram)
    bool FolderShown = false;   // the folder panel
    bool GridShown = true;      // the file area shows the grid, else the detail list
};

// Tab in the file area or the picture: forward to the information tree, else the folder tree;
// backward (Shift) to the folder tree, else the information tree. In the picture only the
// information tree takes the focus.
TFocusTarget FileAreaTabTarget(bool shift, const TFocusPanels& panels);
// Tab in the folder tree: forward to the file area, backward to the information tree when it is
// shown, else the file area; nowhere while the picture is shown.
TFocusTarget FolderTreeTabTarget(bool shift, const TFocusPanels& panels);
