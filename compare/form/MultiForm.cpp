#include "compare/form/MultiForm.h"

TMultiForm::TMultiForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TMultiForm"));
    setWindowTitle(QStringLiteral("比較ツール"));
    resize(800, 600);
}
