// Opening the current picture in Adobe Photoshop. Photoshop does not run on this system, so the
// commands, shown when the option asks for them, say that it is not found.
#include "viewer/form/MainForm.h"

#include <QAction>

void TForm1::CreatePhotoshopActions()
{
    PhotoshopTools = AddAction("Photoshop1", QStringLiteral("&Adobe Photoshop で開く"));
    connect(PhotoshopTools, &QAction::triggered, this, &TForm1::Tool_Photoshop);
    PhotoshopPopup = AddAction("Photoshop2", QStringLiteral("Adobe &Photoshop で開く"));
    connect(PhotoshopPopup, &QAction::triggered, this, &TForm1::Tool_Photoshop);
    ShowPhotoshopItems(false);
}

void TForm1::ShowPhotoshopItems(bool show)
{
    PhotoshopTools->setVisible(show);
    PhotoshopPopup->setVisible(show);
}

void TForm1::Tool_Photoshop()
{
    if (CurrentFilePath().isEmpty())
        return;
    AskTrim(QStringLiteral("Adobe Photoshop"), QStringLiteral("Adobe Photoshop が見つかりません。"), QMessageBox::Ok);
}
