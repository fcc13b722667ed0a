#include "viewer/frames/ISONoiseWindow.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TISONoiseWindow::TISONoiseWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("ISONoiseWindow"));
    setWindowTitle(QStringLiteral("ノイズ情報"));
    // Docked over the information tree, the border around the memo is the window's own: painted,
    // so that none of the tree shows through it.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setPlainText(QStringLiteral("領域を選択してください"));
    layout->addWidget(m_memo);
}
