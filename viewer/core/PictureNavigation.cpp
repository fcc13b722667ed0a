/*
 * Maps picture-view input (modifiers, key codes, click settings, list positions) to commands or
 * indices. The functions keep no state, so the window may call them in any order.
 */
#include "viewer/core/PictureNavigation.h"

#include "metadata/NumText.h"

namespace {
// The modifier keys a user holds; the keypad and group-switch bits say nothing about that.
Qt::KeyboardModifiers heldKeys(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

TClickCommand clickAction(int action, bool shift, bool nextByDefault)
{
    switch (action) {
    case 1: return TClickCommand::ZoomToggle;
    case 2: return TClickCommand::ReturnFromPicture;
    // Action 3 steps through the folder. With nextByDefault true, Shift gives BeforeFile; with it
    // false, Shift gives NextFile. Any action other than 1 to 3 does nothing.
    case 3: return nextByDefault != shift ? TClickCommand::NextFile : TClickCommand::BeforeFile;
    default: return TClickCommand::None;
    }
}
} // namespace

int WheelActionFor(Qt::KeyboardModifiers mods, int wheel1, int wheel2, int wheel3, bool fromRefreshTimer)
{
    if (fromRefreshTimer)
        return 1;
    // The held keys must match exactly: Ctrl+Shift gives neither wheel2 nor wheel3 but wheel1.
    const Qt::KeyboardModifiers held = heldKeys(mods);
    if (held == Qt::ControlModifier)
        return wheel2;
    if (held == Qt::ShiftModifier)
        return wheel3;
    return wheel1;
}

TStepDecision StepDecision(bool next, int index, int count, bool loadBusy, bool moveConfirm)
{
    TStepDecision d;
    // An index outside 0..count-1 leaves the default Nothing with Index -1.
    if (index < 0 || index >= count)
        return d;
    if (next ? index < count - 1 : index >= 1) {
        d.Kind = TStepKind::Select;
        d.Index = next ? index + 1 : index - 1;
        return d;
    }
    // At an end, the step is dropped instead of asked while a load runs or move-confirm is on.
    if (loadBusy || moveConfirm)
        return d;
    d.Kind = TStepKind::Ask;
    // Wrapping goes to the other end: Next from index 4 of 5 asks to go to 0.
    d.Index = next ? 0 : count - 1;
    d.Question = next ? QStringLiteral("先頭のファイルに戻りますか？") : QStringLiteral("最終のファイルに戻りますか？");
    return d;
}

TPictureKey PictureKeyCommand(int qtKey, Qt::KeyboardModifiers mods)
{
    switch (qtKey) {
    case Qt::Key_Backspace:
    case Qt::Key_Left: return TPictureKey::BeforeFile;
    case Qt::Key_Return:
    case Qt::Key_Enter: return TPictureKey::ReturnFromPicture;
    case Qt::Key_Up: return TPictureKey::TurnRight;
    case Qt::Key_Right: return TPictureKey::NextFile;
    case Qt::Key_Down: return TPictureKey::TurnLeft;
    case Qt::Key_Delete: return TPictureKey::Delete;
    default: break;
    }
    // Keys not matched above act only from the numeric keypad.
    if (!(mods & Qt::KeypadModifier))
        return TPictureKey::None;
    switch (qtKey) {
    case Qt::Key_1: return TPictureKey::BeforeFile;
    case Qt::Key_2: return TPictureKey::ScrollDown;
    case Qt::Key_3: return TPictureKey::NextFile;
    case Qt::Key_4: return TPictureKey::ScrollLeft;
    case Qt::Key_5: return TPictureKey::CheckMark;
    case Qt::Key_6: return TPictureKey::ScrollRight;
    case Qt::Key_7: return TPictureKey::BeforeFileKeepZoom;
    case Qt::Key_8: return TPictureKey::ScrollUp;
    case Qt::Key_9: return TPictureKey::NextFileKeepZoom;
    case Qt::Key_Asterisk: return TPictureKey::Zoom100;
    case Qt::Key_Plus: return TPictureKey::WheelPlus;
    case Qt::Key_Minus: return TPictureKey::WheelMinus;
    case Qt::Key_Slash: return TPictureKey::AutoFit;
    default: return TPictureKey::None;
    }
}

bool PictureKeyUpReturns(int qtKey, Qt::KeyboardModifiers mods)
{
    return qtKey == Qt::Key_0 && (mods & Qt::KeypadModifier);
}

// An extent of 25 gives 2.5, rounded to 2; an extent of 35 gives 3.5, rounded to 4.
int ScrollStep(int viewExtent) { return static_cast<int>(RoundHalfEven(viewExtent / 10.0)); }

TClickCommand LeftPressAction(bool ctrl, bool doubleClick, bool shift, int wheel4, int wheel5, bool trimming,
                              bool* skipMouseUp)
{
    // This is cleared first so that every return below leaves a defined answer.
    if (skipMouseUp)
        *skipMouseUp = false;
    if (trimming)
        return TClickCommand::None;
    // Ctrl with wheel5 at 0 falls through to the wheel4 handling.
    if (ctrl && wheel5 != 0) {
        if (skipMouseUp)
            *skipMouseUp = true;
        return clickAction(wheel5, shift, true);
    }
    if (wheel4 != 0) {
        if (skipMouseUp)
            *skipMouseUp = true;
        // A single press with wheel4 set only suppresses the release; the action itself waits for
        // the double click.
        if (doubleClick)
            return clickAction(wheel4, shift, true);
    }
    return TClickCommand::None;
}

TClickCommand RightReleaseAction(bool ctrl, bool shift, int wheel6)
{
    if (!ctrl)
        return TClickCommand::PopupMenu;
    if (wheel6 == 0)
        return TClickCommand::ShellContextMenu;
    return clickAction(wheel6, shift, false);
}

// The repeat pauses longer (300 instead of 100) when a step lands exactly on 100 %.
int ZoomRepeatInterval(double zoomAfterStep) { return zoomAfterStep == 100.0 ? 300 : 100; }

int PreviewTarget(int tag, int delta, int itemCount)
{
    // A negative delta moves forward. At either end the previewed entry stays where it is, so tag
    // 0 with delta 120 stays 0.
    if (delta < 0 && tag + 1 < itemCount)
        return tag + 1;
    if (delta >= 0 && tag - 1 >= 0)
        return tag - 1;
    return tag;
}
