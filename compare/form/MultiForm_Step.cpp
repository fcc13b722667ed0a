// Stepping every pane through its own folder: "←前へ" and "次へ→", their keys, and each pane's offsets
// remembered per position in its folder.
#include "compare/form/MultiForm.h"

#include "compare/core/FolderStepping.h"
#include "compare/frames/ViewSynchronizer.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

void TMultiForm::CreateStepActions(QBoxLayout* strip)
{
    PreviousAction = new QAction(QStringLiteral("←前へ"), this);
    PreviousAction->setObjectName(QStringLiteral("Prev1"));
    PreviousAction->setShortcut(QKeySequence(Qt::Key_Left));
    NextAction = new QAction(QStringLiteral("次へ→"), this);
    NextAction->setObjectName(QStringLiteral("Next1"));
    NextAction->setShortcut(QKeySequence(Qt::Key_Right));
    for (QAction* action : {PreviousAction, NextAction})
        action->setShortcutContext(Qt::WindowShortcut);
    addAction(PreviousAction);
    addAction(NextAction);
    connect(PreviousAction, &QAction::triggered, this, &TMultiForm::Button1Click);
    connect(NextAction, &QAction::triggered, this, &TMultiForm::Button2Click);
    // The keypad's 1 and 3 step too, with NumLock on or off (then they are End and Page Down). A
    // shortcut does not match them from a real keyboard, where the keypad modifier does not reach the
    // shortcut map, and the zoom track bar holding the focus would take End and Page Down itself: the
    // window looks at every key of its widgets before they do (see StepKey).
    qApp->installEventFilter(this);

    int at = 0;
    for (auto [action, name] : {std::pair{PreviousAction, "SpeedButton1"}, std::pair{NextAction, "SpeedButton2"}}) {
        auto* button = new QPushButton(action->text(), strip->parentWidget());
        button->setObjectName(QLatin1String(name));
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        strip->insertWidget(at++, button);
    }
}

bool TMultiForm::StepKey(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    // Shift turns NumLock round on the keypad and is let through; other modifiers make another key.
    if (!(modifiers & Qt::KeypadModifier) || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    switch (key->key()) {
    case Qt::Key_1:
    case Qt::Key_End:
        PreviousAction->trigger();
        return true;
    case Qt::Key_3:
    case Qt::Key_PageDown:
        NextAction->trigger();
        return true;
    default:
        return false;
    }
}

QPoint TMultiForm::SavedOffset(int k, int position) const
{
    if (k < 0 || k >= kPaneCount || position < 0 || position >= kSavedPositions)
        return {};
    return m_savedOffsets[static_cast<size_t>(k)][static_cast<size_t>(position)];
}

void TMultiForm::SetSavedOffset(int k, int position, const QPoint& offset)
{
    if (k >= 0 && k < kPaneCount && position >= 0 && position < kSavedPositions)
        m_savedOffsets[static_cast<size_t>(k)][static_cast<size_t>(position)] = offset;
}

void TMultiForm::ClearSavedOffsets()
{
    for (auto& pane : m_savedOffsets)
        pane.fill(QPoint());
}

// Pane k leaves position From for position To: its offset is kept for From and the one kept for To
// comes back.
void TMultiForm::SwapSavedOffset(int k, int from, int to)
{
    if (from >= 0)
        SetSavedOffset(k, from, m_sync->Offset(k));
    m_sync->SetOffset(k, SavedOffset(k, to));
}

void TMultiForm::Button2Click()
{
    for (int k = 0; k < kPaneCount; ++k) {
        const TFolderStep step = NextFolderStep(m_paths[static_cast<size_t>(k)]);
        if (step.Action == TFolderStep::Clear) {
            ClearPane(k);
        } else if (step.Action == TFolderStep::Load) {
            // From the 500th position on the pane keeps its offset as it is.
            if (step.To < kStepMemory)
                SwapSavedOffset(k, step.From, step.To);
            LoadPaneImage(k, step.Path);
        }
    }
}

void TMultiForm::Button1Click()
{
    for (int k = 0; k < kPaneCount; ++k) {
        const TFolderStep step = PreviousFolderStep(m_paths[static_cast<size_t>(k)]);
        if (step.Action == TFolderStep::Load) {
            if (step.From + 1 < kStepMemory)
                SwapSavedOffset(k, step.From, step.To);
            LoadPaneImage(k, step.Path);
        }
    }
}
