/*
 * Builds the lossless-turn options: an angle group, an outcome group, two check boxes and an
 * OK/Cancel row. It then reads the kept choices from the "Lossless" key, and the destructor writes
 * them back when the dialog goes. The caller reads the picked radio buttons through ChosenQuarters
 * and Outcome. Enter and Escape close the dialog.
 */
#include "viewer/frames/LossLessDialog.h"

#include "platform/RegKey.h"
#include "viewer/core/LosslessJpeg.h"
#include "viewer/core/ViewerSettings.h"

#include "viewer/frames/DialogButtons.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <stdexcept>

TLossLessDialog::TLossLessDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("JPEG ロスレス回転実行"));
    auto* layout = new QVBoxLayout(this);
    auto* angles = new QGroupBox(QStringLiteral("回転角度"), this);
    auto* al = new QVBoxLayout(angles);
    Def = new QRadioButton(QStringLiteral("現在の回転設定を利用する"), angles);
    Rolate90 = new QRadioButton(QStringLiteral("90°"), angles);
    Rolate180 = new QRadioButton(QStringLiteral("180°"), angles);
    Rolate270 = new QRadioButton(QStringLiteral("270°"), angles);
    for (QRadioButton* r : {Def, Rolate90, Rolate180, Rolate270})
        al->addWidget(r);
    // Def and Trashbox are the defaults. They stay in place whenever the key cannot be opened or a
    // value is missing.
    Def->setChecked(true);
    auto* outcome = new QGroupBox(QStringLiteral("処理内容"), this);
    auto* ol = new QVBoxLayout(outcome);
    Rewrite = new QRadioButton(QStringLiteral("上書き保存"), outcome);
    Trashbox = new QRadioButton(QStringLiteral("処理前ファイルをごみ箱に移動して上書き"), outcome);
    Rename = new QRadioButton(QStringLiteral("リネームにて保存 (ファイル名_回転角度.JPG)"), outcome);
    for (QRadioButton* r : {Rewrite, Trashbox, Rename})
        ol->addWidget(r);
    Trashbox->setChecked(true);
    time = new QCheckBox(QStringLiteral("ファイルの更新時刻を維持(&U)"), this);
    Conform = new QCheckBox(QStringLiteral("確認メッセージを表示しない(&H)"), this);
    layout->addWidget(angles);
    layout->addWidget(outcome);
    layout->addWidget(time);
    layout->addWidget(Conform);
    const TDialogButtons buttons = AddOkCancelRow(this, layout);
    bok = buttons.Ok;
    bcancel = buttons.Cancel;

    // The kept choices, in order; a missing or unreadable one ends the reading.
    TRegistry reg;
    // When the key cannot be opened, the defaults set above stand and nothing else is read.
    if (!reg.OpenKey(FenlaKey(QStringLiteral("Lossless")), true))
        return;
    try {
        const int mode = reg.ReadInteger(QStringLiteral("mode"));
        // A mode other than 0, 1 or 2 leaves Trashbox checked.
        if (mode == 0)
            Rewrite->setChecked(true);
        else if (mode == 1)
            Trashbox->setChecked(true);
        else if (mode == 2)
            Rename->setChecked(true);
        // A failed read here keeps the mode already applied above. Only this box and the ones
        // after it keep their defaults.
        Conform->setChecked(reg.ReadBool(QStringLiteral("message")));
        time->setChecked(reg.ReadBool(QStringLiteral("time")));
    } catch (const std::exception&) {
    }
}

TLossLessDialog::~TLossLessDialog()
{
    TRegistry reg;
    if (!reg.OpenKey(FenlaKey(QStringLiteral("Lossless")), true))
        return;
    // Uses the same codes the constructor reads: Rewrite 0, Trashbox 1, and 2 for anything else,
    // so Rename is written as 2.
    reg.WriteInteger(QStringLiteral("mode"), Rewrite->isChecked() ? 0 : Trashbox->isChecked() ? 1 : 2);
    reg.WriteBool(QStringLiteral("message"), Conform->isChecked());
    reg.WriteBool(QStringLiteral("time"), time->isChecked());
}

int TLossLessDialog::ChosenQuarters() const
{
    if (Def->isChecked())
        return 0;
    // Rolate90 gives 1, Rolate180 gives 2 and Rolate270 gives 3. When none of them is checked, the
    // result falls back to 0 like Def.
    return Rolate90->isChecked() ? 1 : Rolate180->isChecked() ? 2 : Rolate270->isChecked() ? 3 : 0;
}

int TLossLessDialog::Outcome() const
{
    // Rename is the fallback: any state with neither Rewrite nor Trashbox checked reports
    // roRename.
    return Rewrite->isChecked() ? roRewrite : Trashbox->isChecked() ? roTrash : roRename;
}

void TLossLessDialog::keyPressEvent(QKeyEvent* e)
{
    // Return and the keypad's Enter both accept, without relying on a default button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Every other key goes to the dialog's usual handling.
    QDialog::keyPressEvent(e);
}
