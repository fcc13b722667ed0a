// The layout buttons and the placement of the panes in the main panel.
#include "compare/form/MultiForm.h"

#include "compare/frames/ComparePane.h"

#include <QAbstractButton>
#include <QButtonGroup>

void TMultiForm::SelectLayout(int layout)
{
    FLayout = ValidLayout(layout);
    if (QAbstractButton* button = FLayoutButtons->button(FLayout))
        button->setChecked(true);
    PlacePanes();
    const int shown = LayoutPaneCount(FLayout);
    for (int k = 0; k < shown; ++k)
        FPanes[static_cast<size_t>(k)]->show();
    // Panes the layout leaves out are emptied, so a hidden pane never holds a picture.
    for (int k = shown; k < kPaneCount; ++k) {
        ClearPane(k);
        FPanes[static_cast<size_t>(k)]->hide();
    }
}

void TMultiForm::PlacePanes()
{
    const QList<QRect> rects = MainPanelResize(FLayout, FMainPanel->width(), FMainPanel->height());
    for (qsizetype k = 0; k < rects.size() && k < kPaneCount; ++k)
        FPanes[static_cast<size_t>(k)]->setGeometry(rects[k]);
}
