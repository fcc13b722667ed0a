/*
 * Asks for 8- or 16-bit PSD output of an L*a*b* picture. The last choice is read from the settings
 * key when the dialog is built, and the current one is written back when it is destroyed.
 */
#include "viewer/frames/OutputLab.h"

#include "platform/RegKey.h"
#include "viewer/core/ViewerSettings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TOutputLab::TOutputLab(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("L*a*b* 画像出力"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("出力形式"), this);
    auto* bl = new QVBoxLayout(box);
    bit8 = new QRadioButton(QStringLiteral("8BIT PSD"), box);
    bit16 = new QRadioButton(QStringLiteral("16BIT PSD (Photoshop 6.0以上)"), box);
    bl->addWidget(bit8);
    bl->addWidget(bit16);
    bit8->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QHBoxLayout;
    bok = new QPushButton(QStringLiteral("&OK"), this);
    bcancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    layout->addLayout(buttons);
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);

    TRegistry reg;
    // Only the exact value "16" selects 16 bits; a failed open, a missing value or any other text
    // leaves the 8-bit default.
    if (reg.OpenKey(FenlaKey(QStringLiteral("OutputLab")), true) && reg.ReadString(QStringLiteral("mode")) == u"16")
        bit16->setChecked(true);
}

TOutputLab::~TOutputLab()
{
    TRegistry reg;
    // When the key cannot be opened nothing is written, and the stored value stays as it was.
    if (reg.OpenKey(FenlaKey(QStringLiteral("OutputLab")), true))
        reg.WriteString(QStringLiteral("mode"), bit16->isChecked() ? QStringLiteral("16") : QStringLiteral("8"));
}

bool TOutputLab::Bits16() const { return bit16->isChecked(); }

void TOutputLab::keyPressEvent(QKeyEvent* e)
{
    // Handled before QDialog's own key handling, so no default button is needed; every other key,
    // Escape included, goes on to QDialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
