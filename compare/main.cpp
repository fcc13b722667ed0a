#include "compare/form/MultiForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("比較ツール"));
    TMultiForm form;
    form.show();
    return QApplication::exec();
}
