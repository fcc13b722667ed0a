// "印刷画像の生成(&P)": the comparison-sheet window, shown only when the program was started with
// "-makeprintimage". The sheets are rendered from the panes' files, never from the panes themselves.
#include "compare/form/MultiForm.h"

#include "compare/frames/PrintDialog.h"

#include <QAction>
#include <QMenu>

void TMultiForm::CreateSheetActions()
{
    MakeSheetAction = new QAction(QStringLiteral("印刷画像の生成(&P)"), this);
    MakeSheetAction->setObjectName(QStringLiteral("P91"));
    MakeSheetAction->setVisible(false);
    FileMenu->insertAction(FilePrintSlot, MakeSheetAction);
    connect(MakeSheetAction, &QAction::triggered, this, &TMultiForm::P91Click);
}

TPrintDIalog* TMultiForm::PrintDIalog()
{
    if (!m_printDialog)
        m_printDialog = new TPrintDIalog([this] { return m_paths; }, this);
    return m_printDialog;
}

void TMultiForm::P91Click() { PrintDIalog()->exec(); }
