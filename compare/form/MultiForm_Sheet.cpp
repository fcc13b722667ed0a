// "印刷画像の生成(&P)": the comparison-sheet window, shown only when the program was started with
// "-makeprintimage". The sheets are rendered from the panes' files, never from the panes themselves.
#include "compare/form/MultiForm.h"

#include "compare/frames/PrintDialog.h"

#include <QAction>
#include <QMenu>

void TMultiForm::CreateSheetActions()
{
    P91 = new QAction(QStringLiteral("印刷画像の生成(&P)"), this);
    P91->setObjectName(QStringLiteral("P91"));
    P91->setVisible(false);
    FileMenu->insertAction(FilePrintSlot, P91);
    connect(P91, &QAction::triggered, this, &TMultiForm::P91Click);
}

TPrintDIalog* TMultiForm::PrintDIalog()
{
    if (!FPrintDialog)
        FPrintDialog = new TPrintDIalog([this] { return FPaths; }, this);
    return FPrintDialog;
}

void TMultiForm::P91Click() { PrintDIalog()->exec(); }
