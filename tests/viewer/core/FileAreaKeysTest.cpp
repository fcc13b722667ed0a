// The file area's key table, its character keys and where Tab moves the focus.
#include "viewer/core/FileAreaInput.h"

#include <gtest/gtest.h>

namespace {
using C = TFileAreaCommand;
// Keypad keys differ from main-keyboard keys only by this modifier. Key_4 with it is a Move by
// Key_Left, while Key_4 without it maps to no command.
constexpr Qt::KeyboardModifiers kPad = Qt::KeypadModifier;
} // namespace

// Each row feeds a key and its modifiers to FileAreaKeyOf and expects a command. For Move rows it
// also expects the navigation key the move goes by, and 0 for every other command. Shift still
// allows TurnLeft on E and Control+Alt still allows TurnRight on R, but Alt alone on either gives
// None.
TEST(FileAreaKeysTest, KeyTable)
{
    struct Row {
        int Key;
        Qt::KeyboardModifiers Mods;
        C Command;
        // The navigation key a Move stands for: Backspace gives Key_Left and keypad 9 gives
        // Key_PageDown. The value is 0 where the command is not Move.
        int MovesBy;
    };
    const Row rows[] = {
        {Qt::Key_Backspace, {}, C::Move, Qt::Key_Left},
        {Qt::Key_4, kPad, C::Move, Qt::Key_Left},
        {Qt::Key_6, kPad, C::Move, Qt::Key_Right},
        {Qt::Key_8, kPad, C::Move, Qt::Key_Up},
        {Qt::Key_2, kPad, C::Move, Qt::Key_Down},
        {Qt::Key_7, kPad, C::Move, Qt::Key_PageUp},
        {Qt::Key_9, kPad, C::Move, Qt::Key_PageDown},
        {Qt::Key_Shift, {}, C::None, 0},
        {Qt::Key_Return, {}, C::Open, 0},
        {Qt::Key_Enter, kPad, C::Open, 0},
        {Qt::Key_0, kPad, C::Open, 0},
        {Qt::Key_Plus, kPad, C::Open, 0},
        {Qt::Key_Delete, {}, C::Delete, 0},
        {Qt::Key_E, {}, C::TurnLeft, 0},
        {Qt::Key_E, Qt::ShiftModifier, C::TurnLeft, 0},
        {Qt::Key_E, Qt::AltModifier, C::None, 0},
        {Qt::Key_R, {}, C::TurnRight, 0},
        {Qt::Key_R, Qt::ControlModifier | Qt::AltModifier, C::TurnRight, 0}, // not Alt alone
        {Qt::Key_R, Qt::AltModifier, C::None, 0},
        {Qt::Key_1, kPad, C::CycleStyle, 0},
        {Qt::Key_3, kPad, C::YCbCrWarning, 0},
        {Qt::Key_5, kPad, C::ToggleMark, 0},
        // The digits of the main keyboard and the plain plus are nothing here.
        {Qt::Key_4, {}, C::None, 0},
        {Qt::Key_0, {}, C::None, 0},
        {Qt::Key_Plus, {}, C::None, 0},
        {Qt::Key_5, {}, C::None, 0},
        // Arrows are the views' own.
        {Qt::Key_Left, {}, C::None, 0},
        {Qt::Key_Left, kPad, C::None, 0},
    };
    for (const Row& r : rows) {
        const TFileAreaKey k = FileAreaKeyOf(r.Key, r.Mods);
        // The key is printed in hex with the raw modifier bits, so a failing row can be told apart
        // from other rows on the same key.
        EXPECT_EQ(k.Command, r.Command) << std::hex << r.Key << " mods " << r.Mods.toInt();
        EXPECT_EQ(k.Key, r.MovesBy) << std::hex << r.Key;
    }
}

// FileAreaCharOf works on typed text, not key codes. Only a single space, t/T or f/F map to an
// action, so empty text, a repeated letter, another letter or a control character give None.
TEST(FileAreaKeysTest, CharacterKeys)
{
    using K = TFileAreaChar;
    const std::pair<const char*, K> rows[] = {{" ", K::NextFile},  {"t", K::MarkAndNext}, {"T", K::MarkAndNext},
                                              {"f", K::UnmarkAndNext}, {"F", K::UnmarkAndNext}, {"x", K::None},
                                              {"", K::None},          {"tt", K::None},        {"\x14", K::None}};
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(FileAreaCharOf(QString::fromLatin1(text)), expected) << '"' << text << '"';
}

// Tab (false) and Shift+Tab (true) are routed from the file area by FileAreaTabTarget and from the
// folder tree by FolderTreeTabTarget. Hidden panels are skipped, and None means nothing can take
// the focus. List takes Grid's place when the grid is hidden. In picture mode only the information
// tree is reachable, and never from the folder tree.
TEST(FileAreaKeysTest, TabRouting)
{
    using T = TFocusTarget;
    struct Row {
        bool Picture, Info, InfoTree, Folder, Grid;
        T Forward, Backward, FromFolders, BackFromFolders;
    };
    const Row rows[] = {
        // browser, everything shown
        {false, true, true, true, true, T::InfoTree, T::FolderTree, T::Grid, T::InfoTree},
        // browser, information hidden
        {false, false, false, true, true, T::FolderTree, T::FolderTree, T::Grid, T::Grid},
        // browser, folders hidden, the list shown
        {false, true, true, false, false, T::InfoTree, T::InfoTree, T::List, T::InfoTree},
        // browser, information panel with its tree hidden, no folders
        {false, true, false, false, true, T::InfoTree, T::None, T::Grid, T::InfoTree},
        // browser, both panels hidden
        {false, false, false, false, true, T::None, T::None, T::Grid, T::Grid},
        // picture: the information tree only, and the folder tree sends nowhere
        {true, true, true, true, true, T::InfoTree, T::InfoTree, T::None, T::None},
        {true, false, false, true, true, T::None, T::None, T::None, T::None},
    };
    for (const Row& r : rows) {
        TFocusPanels p;
        // The comma operator runs the five assignments left to right as one statement.
        p.PictureShown = r.Picture, p.InfoShown = r.Info, p.InfoTreeShown = r.InfoTree, p.FolderShown = r.Folder,
        p.GridShown = r.Grid;
        // The row's index comes from pointer subtraction against the array start and labels each
        // failure.
        const int line = int(&r - rows);
        EXPECT_EQ(FileAreaTabTarget(false, p), r.Forward) << "row " << line;
        EXPECT_EQ(FileAreaTabTarget(true, p), r.Backward) << "row " << line;
        EXPECT_EQ(FolderTreeTabTarget(false, p), r.FromFolders) << "row " << line;
        EXPECT_EQ(FolderTreeTabTarget(true, p), r.BackFromFolders) << "row " << line;
    }
}
