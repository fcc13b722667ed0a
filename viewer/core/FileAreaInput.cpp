/*
 * Translates key events for the file area. A keypad key is looked up in the keypad table first; if
 * it is not there, it falls through to the shared table. FileAreaCharOf maps one-character key
 * text to marking and next-file actions. The two Tab functions choose the next focus target from
 * which panels are shown.
 */
#include "viewer/core/FileAreaInput.h"

TFileAreaKey FileAreaKeyOf(int qtKey, Qt::KeyboardModifiers mods)
{
    const bool keypad = mods & Qt::KeypadModifier;
    const auto move = [](int key) { return TFileAreaKey{TFileAreaCommand::Move, key}; };
    const auto command = [](TFileAreaCommand c) { return TFileAreaKey{c, 0}; };
    // Keypad 0 and + open only with the keypad modifier; the main-keyboard Plus reaches the second
    // switch and gives None.
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_4: return move(Qt::Key_Left);
        case Qt::Key_6: return move(Qt::Key_Right);
        case Qt::Key_8: return move(Qt::Key_Up);
        case Qt::Key_2: return move(Qt::Key_Down);
        case Qt::Key_7: return move(Qt::Key_PageUp);
        case Qt::Key_9: return move(Qt::Key_PageDown);
        case Qt::Key_0:
        case Qt::Key_Plus:
        case Qt::Key_Enter: return command(TFileAreaCommand::Open);
        case Qt::Key_1: return command(TFileAreaCommand::CycleStyle);
        case Qt::Key_3: return command(TFileAreaCommand::YCbCrWarning);
        case Qt::Key_5: return command(TFileAreaCommand::ToggleMark);
        default: break;
        }
    }
    // Only Shift, Ctrl, Alt and Meta count here, so keypad state is ignored; Alt+Ctrl+E still
    // turns, but Alt+E gives None.
    const bool altAlone = (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        == Qt::AltModifier;
    switch (qtKey) {
    case Qt::Key_Backspace: return move(Qt::Key_Left);
    case Qt::Key_Return:
    case Qt::Key_Enter: return command(TFileAreaCommand::Open);
    case Qt::Key_Delete: return command(TFileAreaCommand::Delete);
    case Qt::Key_E: return command(altAlone ? TFileAreaCommand::None : TFileAreaCommand::TurnLeft);
    case Qt::Key_R: return command(altAlone ? TFileAreaCommand::None : TFileAreaCommand::TurnRight);
    default: return {};
    }
}

TFileAreaChar FileAreaCharOf(const QString& text)
{
    // Empty text, which non-printing keys produce, and multi-character text both give None.
    if (text.size() != 1)
        return TFileAreaChar::None;
    switch (text.at(0).unicode()) {
    case ' ': return TFileAreaChar::NextFile;
    case 't':
    case 'T': return TFileAreaChar::MarkAndNext;
    case 'f':
    case 'F': return TFileAreaChar::UnmarkAndNext;
    default: return TFileAreaChar::None;
    }
}

TFocusTarget FileAreaTabTarget(bool shift, const TFocusPanels& p)
{
    // While the picture is shown, Shift and the folder panel make no difference.
    if (p.PictureShown)
        return p.InfoShown ? TFocusTarget::InfoTree : TFocusTarget::None;
    if (!shift) {
        if (p.InfoShown)
            return TFocusTarget::InfoTree;
        return p.FolderShown ? TFocusTarget::FolderTree : TFocusTarget::None;
    }
    if (p.FolderShown)
        return TFocusTarget::FolderTree;
    // Going backward, the information panel is taken only when its tree is shown; going forward,
    // InfoShown alone is enough.
    return p.InfoShown && p.InfoTreeShown ? TFocusTarget::InfoTree : TFocusTarget::None;
}

TFocusTarget FolderTreeTabTarget(bool shift, const TFocusPanels& p)
{
    if (p.PictureShown)
        return TFocusTarget::None;
    if (shift && p.InfoShown)
        return TFocusTarget::InfoTree;
    // The file area target follows GridShown: the grid if set, else the detail list.
    return p.GridShown ? TFocusTarget::Grid : TFocusTarget::List;
}
