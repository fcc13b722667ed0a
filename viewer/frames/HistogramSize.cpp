/*
 * Builds the "ヒストグラム出力" dialog: two size boxes labelled 横 and 縦, whose labels carry the keyboard
 * focus to them, and OK and Cancel buttons that accept or reject the dialog. Each box holds
 * 100..2000 in steps of 50.
 */
#include "viewer/frames/HistogramSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

THistogramSizeEdit::THistogramSizeEdit(QWidget* parent) : QSpinBox(parent)
{
    setRange(100, 2000);
    setSingleStep(50);
    setToolTip(QStringLiteral("(100～2000 Pixel)"));
}

// Page Up and Page Down do not use QSpinBox's own page step. They step by 100 / singleStep()
// steps: with the step of 50 that is 2 steps, or 100 pixels, and stepBy keeps the value inside
// 100..2000.
void THistogramSizeEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        stepBy(e->key() == Qt::Key_PageUp ? 100 / singleStep() : -100 / singleStep());
        // The event is accepted and the base handler skipped, so the key is not handled a second
        // time.
        e->accept();
        return;
    }
    QSpinBox::keyPressEvent(e);
}

THistogramSize::THistogramSize(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HistogramSize"));
    setWindowTitle(QStringLiteral("ヒストグラム出力"));
    Edit1 = new THistogramSizeEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new THistogramSizeEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    auto* grid = new QGridLayout;
    auto* l1 = new QLabel(QStringLiteral("横"), this);
    l1->setBuddy(Edit1);
    auto* l2 = new QLabel(QStringLiteral("縦"), this);
    l2->setBuddy(Edit2);
    grid->addWidget(l1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(l2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    OkButton = new QPushButton(QStringLiteral("&OK"), this);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}
