// Stepping every pane through its own folder: "←前へ" and "次へ→", their keys, and each pane's offsets
// remembered per position in its folder.
#include "compare/form/MultiForm.h"

#include "compare/core/FolderStepping.h"
#include "compare/frames/ViewSynchronizer.h"

#include <QAction>
#include <QBoxLayout>
#include <QPushButton>

void TMultiForm::CreateStepActions(QBoxLayout* strip)
{
    PreviousAction = new QAction(QStringLiteral("←前へ"), this);
    PreviousAction->setObjectName(QStringLiteral("Prev1"));
    PreviousAction->setShortcuts({QKeySequence(Qt::Key_Left), QKeySequence(Qt::KeypadModifier | Qt::Key_1),
                                  QKeySequence(Qt::KeypadModifier | Qt::Key_End)});
    NextAction = new QAction(QStringLiteral("次へ→"), this);
    NextAction->setObjectName(QStringLiteral("Next1"));
    NextAction->setShortcuts({QKeySequence(Qt::Key_Right), QKeySequence(Qt::KeypadModifier | Qt::Key_3),
                              QKeySequence(Qt::KeypadModifier | Qt::Key_PageDown)});
    for (QAction* action : {PreviousAction, NextAction})
        action->setShortcutContext(Qt::WindowShortcut);
    addAction(PreviousAction);
    addAction(NextAction);
    connect(PreviousAction, &QAction::triggered, this, &TMultiForm::Button1Click);
    connect(NextAction, &QAction::triggered, this, &TMultiForm::Button2Click);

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

QPoint TMultiForm::SavedOffset(int k, int position) const
{
    if (k < 0 || k >= kPaneCount || position < 0 || position >= kSavedPositions)
        return {};
    return FSavedOffsets[static_cast<size_t>(k)][static_cast<size_t>(position)];
}

void TMultiForm::SetSavedOffset(int k, int position, const QPoint& offset)
{
    if (k >= 0 && k < kPaneCount && position >= 0 && position < kSavedPositions)
        FSavedOffsets[static_cast<size_t>(k)][static_cast<size_t>(position)] = offset;
}

void TMultiForm::ClearSavedOffsets()
{
    for (auto& pane : FSavedOffsets)
        pane.fill(QPoint());
}

// Pane k leaves position From for position To: its offset is kept for From and the one kept for To
// comes back.
void TMultiForm::SwapSavedOffset(int k, int from, int to)
{
    if (from >= 0)
        SetSavedOffset(k, from, FSync->Offset(k));
    FSync->SetOffset(k, SavedOffset(k, to));
}

void TMultiForm::Button2Click()
{
    for (int k = 0; k < kPaneCount; ++k) {
        const TFolderStep step = NextFolderStep(FPaths[static_cast<size_t>(k)]);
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
        const TFolderStep step = PreviousFolderStep(FPaths[static_cast<size_t>(k)]);
        if (step.Action == TFolderStep::Load) {
            if (step.From + 1 < kStepMemory)
                SwapSavedOffset(k, step.From, step.To);
            LoadPaneImage(k, step.Path);
        }
    }
}
