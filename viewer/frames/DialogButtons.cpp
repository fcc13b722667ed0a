/*
 * Builds the right-aligned OK and Cancel row for any dialog and wires the buttons to accept and
 * reject.
 */
#include "viewer/frames/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

TDialogButtons AddOkCancelRow(QDialog* dialog, QBoxLayout* layout)
{
    TDialogButtons b;
    b.Ok = new QPushButton(QStringLiteral("&OK"), dialog);
    b.Cancel = new QPushButton(QStringLiteral("キャンセル(&C)"), dialog);
    auto* row = new QHBoxLayout;
    // The stretch pushes both buttons to the row's right end.
    row->addStretch(1);
    row->addWidget(b.Ok);
    row->addWidget(b.Cancel);
    layout->addLayout(row);
    QObject::connect(b.Ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.Cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}
