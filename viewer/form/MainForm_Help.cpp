// The help menu.
#include "viewer/form/MainForm.h"

#include <QAction>

void TForm1::CreateHelpActions() { About1 = AddAction("About1", QStringLiteral("バージョン情報(&A)")); }
