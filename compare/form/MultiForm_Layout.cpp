// The layout buttons and the placement of the panes in the main panel.
#include "compare/form/MultiForm.h"

#include "compare/frames/ComparePane.h"

#include <QAbstractButton>
#include <QButtonGroup>

void TMultiForm::SelectLayout(int layout)
{
    m_layout = ValidLayout(layout);
    if (QAbstractButton* button = m_layoutButtons->button(m_layout))
        button->setChecked(true);
    PlacePanes();
    const int shown = LayoutPaneCount(m_layout);
    for (int k = 0; k < shown; ++k)
        m_panes[static_cast<size_t>(k)]->show();
    // Panes the layout leaves out are emptied, so a hidden pane never holds a picture.
    for (int k = shown; k < kPaneCount; ++k) {
        ClearPane(k);
        m_panes[static_cast<size_t>(k)]->hide();
    }
}

void TMultiForm::PlacePanes()
{
    const QList<QRect> rects = MainPanelResize(m_layout, m_mainPanel->width(), m_mainPanel->height());
    for (qsizetype k = 0; k < rects.size() && k < kPaneCount; ++k)
        m_panes[static_cast<size_t>(k)]->setGeometry(rects[k]);
}
