/*
 * Tests the pure decisions behind the picture view's navigation: which action the wheel takes,
 * stepping to the next or previous entry with its wrap question, key and click commands, the
 * scroll step, the zoom box's repeat timing and the wheel preview target. Most tests run a table
 * of cases through one function and compare each result. No state is kept between cases or tests,
 * so the functions are checked only by what they return or write.
 */
#include "viewer/core/PictureNavigation.h"

#include <gtest/gtest.h>

namespace {
// Short names keep the case tables to one line; Keypad is the bit Qt sets for keys from the
// numeric keypad.
constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;
} // namespace

// The test passes 4, 2 and 5 as the actions for no modifier, Ctrl alone and Shift alone. Any other
// combination falls back to 4, the keypad bit does not count, and a call from the timer gives 1
// whatever the modifiers.
TEST(PictureNavigation, WheelActionByModifiers)
{
    const struct {
        Qt::KeyboardModifiers mods;
        bool fromTimer;
        int action;
    } cases[] = {
        {None, false, 4},
        {Qt::ControlModifier, false, 2},
        {Qt::ShiftModifier, false, 5},
        {Qt::ControlModifier | Qt::ShiftModifier, false, 4}, // not exactly one of them
        {Qt::AltModifier, false, 4},
        {Qt::ControlModifier | Qt::KeypadModifier, false, 2},
        {None, true, 1}, // the zoom box's repeat always zooms
        {Qt::ShiftModifier, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WheelActionFor(c.mods, 4, 2, 5, c.fromTimer), c.action) << int(c.mods) << " " << c.fromTimer;
}

TEST(PictureNavigation, Stepping)
{
    // These are the exact questions an Ask result must carry: the first for wrapping forward to
    // entry 0, the second for wrapping back to the last entry.
    const QString toFirst = QStringLiteral("先頭のファイルに戻りますか？");
    const QString toLast = QStringLiteral("最終のファイルに戻りますか？");
    const struct {
        bool next;
        int index, count;
        bool busy, moveConfirm;
        TStepKind kind;
        int target;
        QString question;
    } cases[] = {
        {true, 3, 10, false, false, TStepKind::Select, 4, {}},
        {false, 3, 10, false, false, TStepKind::Select, 2, {}},
        {true, 8, 10, true, true, TStepKind::Select, 9, {}}, // inside the list neither option matters
        {true, 9, 10, false, false, TStepKind::Ask, 0, toFirst},
        {false, 0, 10, false, false, TStepKind::Ask, 9, toLast},
        {true, 9, 10, false, true, TStepKind::Nothing, -1, {}}, // move-confirm: no wrap at the last entry
        {false, 0, 10, false, true, TStepKind::Nothing, -1, {}},
        {true, 9, 10, true, false, TStepKind::Nothing, -1, {}}, // a load runs
        {false, 0, 10, true, false, TStepKind::Nothing, -1, {}},
        {true, 0, 1, false, false, TStepKind::Ask, 0, toFirst}, // one entry: both ask, Yes reloads it
        {false, 0, 1, false, false, TStepKind::Ask, 0, toLast},
        {true, -1, 10, false, false, TStepKind::Nothing, -1, {}},
        {false, -1, 10, false, false, TStepKind::Nothing, -1, {}},
        {false, 10, 10, false, false, TStepKind::Nothing, -1, {}}, // beyond the list
        {true, 0, 0, false, false, TStepKind::Nothing, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.next ? "next" : "previous") << " from " << c.index << " of " << c.count
                                        << " busy " << c.busy << " confirm " << c.moveConfirm);
        // Inside the list the result is always Select at index ± 1. At either end it is Ask only
        // when neither a load runs nor move-confirm is set. An index outside 0..count-1 or an
        // empty list gives Nothing.
        const TStepDecision d = StepDecision(c.next, c.index, c.count, c.busy, c.moveConfirm);
        EXPECT_EQ(d.Kind, c.kind);
        // Index is compared only for Select and Ask; the -1 in the Nothing rows is never checked.
        if (c.kind != TStepKind::Nothing) {
            EXPECT_EQ(d.Index, c.target);
        }
        EXPECT_EQ(d.Question, c.question);
    }
}

// Arrows, Backspace, Return, Enter and Delete map the same with or without the keypad bit. Digits
// and signs map only with it, so the main keyboard's 1 or + gives None.
TEST(PictureNavigation, KeyCommands)
{
    using K = TPictureKey;
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        TPictureKey command;
    } cases[] = {
        {Qt::Key_Backspace, None, K::BeforeFile},
        {Qt::Key_Left, None, K::BeforeFile},
        {Qt::Key_Left, Keypad, K::BeforeFile}, // arrows may come with the keypad bit
        {Qt::Key_Right, Keypad, K::NextFile},
        {Qt::Key_Up, None, K::TurnRight},
        {Qt::Key_Down, Keypad, K::TurnLeft},
        {Qt::Key_Return, None, K::ReturnFromPicture},
        {Qt::Key_Enter, Keypad, K::ReturnFromPicture},
        {Qt::Key_Delete, None, K::Delete},
        {Qt::Key_1, Keypad, K::BeforeFile},
        {Qt::Key_2, Keypad, K::ScrollDown},
        {Qt::Key_3, Keypad, K::NextFile},
        {Qt::Key_4, Keypad, K::ScrollLeft},
        {Qt::Key_5, Keypad, K::CheckMark},
        {Qt::Key_6, Keypad, K::ScrollRight},
        {Qt::Key_7, Keypad, K::BeforeFileKeepZoom},
        {Qt::Key_8, Keypad, K::ScrollUp},
        {Qt::Key_9, Keypad, K::NextFileKeepZoom},
        {Qt::Key_Asterisk, Keypad, K::Zoom100},
        {Qt::Key_Plus, Keypad, K::WheelPlus},
        {Qt::Key_Minus, Keypad, K::WheelMinus},
        {Qt::Key_Slash, Keypad, K::AutoFit},
        {Qt::Key_0, Keypad, K::None}, // acts on release
        // The main keyboard's digits and signs are not the keypad's.
        {Qt::Key_1, None, K::None},
        {Qt::Key_9, None, K::None},
        {Qt::Key_Plus, None, K::None},
        {Qt::Key_Slash, Qt::ShiftModifier, K::None},
        {Qt::Key_A, None, K::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureKeyCommand(c.key, c.mods), c.command) << std::hex << c.key << " " << int(c.mods);

    // Keypad 0 gives no command on press; its release is what returns, and only for the keypad
    // key.
    EXPECT_TRUE(PictureKeyUpReturns(Qt::Key_0, Keypad));
    EXPECT_FALSE(PictureKeyUpReturns(Qt::Key_0, None));
    EXPECT_FALSE(PictureKeyUpReturns(Qt::Key_1, Keypad));
}

// The step is a tenth of the extent, rounded half to even: 15 → 1.5 → 2, 25 → 2.5 → 2, 35 → 3.5 →
// 4, 605 → 60.5 → 60, 615 → 61.5 → 62.
TEST(PictureNavigation, ScrollStepIsATenthHalvesToEven)
{
    const struct {
        int extent, step;
    } cases[] = {{0, 0}, {4, 0}, {5, 0}, {6, 1}, {15, 2}, {25, 2}, {35, 4}, {600, 60}, {604, 60}, {605, 60}, {615, 62}};
    for (const auto& c : cases)
        EXPECT_EQ(ScrollStep(c.extent), c.step) << c.extent;
}

// wheel5 picks the Ctrl-click action and wheel4 the double-click one: 1 toggles zoom, 2 returns, 3
// steps, and Shift steps back. skip comes out true whenever such an action is set, even when this
// click does nothing, as with wheel4 3 on a single click. Trimming overrides both.
TEST(PictureNavigation, LeftPressActions)
{
    using C = TClickCommand;
    const struct {
        bool ctrl, doubleClick, shift;
        int wheel4, wheel5;
        bool trimming;
        TClickCommand command;
        bool skip;
    } cases[] = {
        {true, false, false, 0, 2, false, C::ReturnFromPicture, true}, // Ctrl-click back, and no click zoom
        {true, false, false, 0, 1, false, C::ZoomToggle, true},
        {true, false, false, 0, 3, false, C::NextFile, true},
        {true, false, true, 0, 3, false, C::BeforeFile, true},
        {true, false, false, 0, 0, false, C::None, false}, // nothing set: the click zoom applies
        {true, false, false, 0, 2, true, C::None, false},  // trimming takes the clicks
        {false, false, false, 0, 2, false, C::None, false},
        {false, false, false, 3, 0, false, C::None, true}, // a double-click action: single clicks no longer zoom
        {false, true, false, 3, 0, false, C::NextFile, true},
        {false, true, true, 3, 0, false, C::BeforeFile, true},
        {false, true, false, 2, 0, false, C::ReturnFromPicture, true},
        {false, true, false, 0, 0, false, C::None, false},
        {true, true, false, 1, 0, false, C::ZoomToggle, true}, // Ctrl without a Ctrl action: the double click's
        {false, true, false, 1, 0, true, C::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << c.ctrl << " double " << c.doubleClick << " shift " << c.shift
                                        << " wheel4 " << c.wheel4 << " wheel5 " << c.wheel5 << " trim " << c.trimming);
        // skip starts as the opposite of the expected value, so a case passes only if the function
        // writes it.
        bool skip = !c.skip;
        EXPECT_EQ(LeftPressAction(c.ctrl, c.doubleClick, c.shift, c.wheel4, c.wheel5, c.trimming, &skip), c.command);
        EXPECT_EQ(skip, c.skip);
    }
}

// Without Ctrl the release always opens the popup menu. With Ctrl, wheel6 picks the action: 0
// shell menu, 1 zoom, 2 return, 3 step. Here Shift gives NextFile, the reverse of the left-press
// rule.
TEST(PictureNavigation, RightReleaseActions)
{
    using C = TClickCommand;
    const struct {
        bool ctrl, shift;
        int wheel6;
        TClickCommand command;
    } cases[] = {
        {false, false, 2, C::PopupMenu},        {false, true, 0, C::PopupMenu},
        {true, false, 0, C::ShellContextMenu}, {true, false, 1, C::ZoomToggle},
        {true, false, 2, C::ReturnFromPicture}, {true, false, 3, C::BeforeFile},
        {true, true, 3, C::NextFile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RightReleaseAction(c.ctrl, c.shift, c.wheel6), c.command)
            << "ctrl " << c.ctrl << " shift " << c.shift << " wheel6 " << c.wheel6;
}

TEST(PictureNavigation, ZoomBoxRepeat)
{
    // Held from 80 %: 100 % at once, 125 % after the first interval, then quicker steps; a step that
    // lands on exactly 100 % pauses longer.
    EXPECT_EQ(ZoomRepeatFirstInterval, 500);
    // Only a zoom of exactly 100 waits 300 ms. 100.4 gets the short interval, so the comparison is
    // not rounded.
    EXPECT_EQ(ZoomRepeatInterval(100), 300);
    EXPECT_EQ(ZoomRepeatInterval(125), 100);
    EXPECT_EQ(ZoomRepeatInterval(80), 100);
    EXPECT_EQ(ZoomRepeatInterval(100.4), 100);
}

TEST(PictureNavigation, WheelPreview)
{
    // A negative delta (towards the user) moves the target to tag + 1, and a positive or zero one
    // to tag - 1. Both are clamped to 0..count-1, as in 9 of 10 staying 9 and 0 staying 0.
    const struct {
        int tag, delta, count, target;
    } cases[] = {
        {4, -120, 10, 5}, {4, 120, 10, 3}, {4, 0, 10, 3}, // 0 counts as away from the user
        {9, -120, 10, 9}, {0, 120, 10, 0}, {0, -1, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewTarget(c.tag, c.delta, c.count), c.target) << c.tag << " " << c.delta << " " << c.count;

    // Three quick turns towards the user preview the next three entries.
    int tag = 6;
    for (int expected : {7, 8, 9}) {
        // Each result is fed back as the next tag, so successive turns advance from the previewed
        // entry rather than the shown one.
        tag = PreviewTarget(tag, -120, 20);
        EXPECT_EQ(tag, expected);
    }
}
