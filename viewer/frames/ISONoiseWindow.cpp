#include "viewer/frames/ISONoiseWindow.h"

TISONoiseWindow::TISONoiseWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("ノイズ情報"));
}
