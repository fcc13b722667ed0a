/*
 * Offers three CSV output modes as radio buttons in one exclusive group, whose ids 0 to 2 follow
 * their order; OK and Cancel close the dialog.
 */
#include "viewer/frames/OutputCSV.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

TOutputCSV::TOutputCSV(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("画像情報CSV出力"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("出力モード"), this);
    auto* bl = new QVBoxLayout(box);
    mode = new QButtonGroup(this);
    const QString items[3] = {QStringLiteral("リストビュー項目"), QStringLiteral("リストビュー項目 + 機種名"),
                              QStringLiteral("リストビュー項目 + GPS情報")};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(items[i], box);
        // This id is what Mode returns and SetMode takes, so the order of items fixes the mode
        // numbers.
        mode->addButton(r, i);
        bl->addWidget(r);
    }
    mode->button(0)->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QHBoxLayout;
    bok = new QPushButton(QStringLiteral("&OK"), this);
    bcancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    bok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(bok);
    buttons->addWidget(bcancel);
    layout->addLayout(buttons);
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);
}

// checkedId is -1 when no button is checked; the clamp turns that into mode 0.
int TOutputCSV::Mode() const { return std::max(0, mode->checkedId()); }

void TOutputCSV::SetMode(int m)
{
    // An id with no button, outside 0 to 2, leaves the current choice unchanged.
    if (QAbstractButton* b = mode->button(m))
        b->setChecked(true);
}
