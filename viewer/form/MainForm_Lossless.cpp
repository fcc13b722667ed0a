// Lossless turns of JPEG files: the current file by its display rotation or a chosen angle, and all
// marked JPEG files in one go, through the options dialog.
#include "viewer/form/MainForm.h"

#include "viewer/core/FileSteps.h"
#include "viewer/core/LosslessJpeg.h"
#include "viewer/frames/LossLessDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QRadioButton>

void TForm1::CreateLosslessActions()
{
    ToolButton2 = AddAction("ToolButton2", QStringLiteral("JPEGロスレス回転"));
    connect(ToolButton2, &QAction::triggered, this, &TForm1::Tool_LossLessRolate);
    connect(L2, &QAction::triggered, this, &TForm1::Tool_LossLessRolate);
    SelLossless = AddAction("SelLossless", QStringLiteral("一括ロスレス回転(&L)"));
    connect(SelLossless, &QAction::triggered, this, &TForm1::SelLosslessClick);
}

// Replacing files without a copy in the trash is confirmed first, unless the user said not to ask;
// Note (what else is lost) stands before the question.
bool TForm1::ConfirmReplace(bool ask, const QString& caption, const QString& what, const QString& note)
{
    const QString text = what + QStringLiteral(" を上書きします。") + (note.isEmpty() ? QString() : QLatin1Char('\n') + note + QLatin1Char('\n'))
        + QStringLiteral("よろしいですか?");
    return !ask || AskTrim(caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// A turn that puts the turned file in the original's place is confirmed first, unless the user said
// not to ask: always when the original is not kept in the trash, and when it is, whenever the turn
// drops edge pixels (Dropped says which).
bool TForm1::ConfirmTurn(const TLossLessDialog& dialog, const QString& what, const QString& dropped)
{
    const int outcome = dialog.Outcome();
    if (dialog.Conform->isChecked() || outcome == roRename || (outcome == roTrash && dropped.isEmpty()))
        return true;
    if (outcome == roRewrite)
        return ConfirmReplace(true, QStringLiteral("ロスレス回転"), what, dropped);
    return AskTrim(QStringLiteral("ロスレス回転"),
                   what + QStringLiteral(" を回転したファイルに置き換えます (元のファイルはごみ箱に移動します)。\n")
                       + dropped + QStringLiteral("\nよろしいですか?"),
                   QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void TForm1::Tool_LossLessRolate()
{
    const int index = GetCurrentIndex();
    if (FLoadBusy || index < 0)
        return;
    TLossLessDialog dialog(this);
    QString path;
    TEntryTurn turn;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e || !IsJpegKind(e->Kind))
            return;
        path = e->Path;
        turn = {e->Rotation, e->Flip != 0, e->Mirror != 0};
    }
    // The display rotation is the whole turn the entry is shown with: a quarter turn, a flip or both.
    const bool turned = turn != TEntryTurn{};
    dialog.setWindowTitle(QStringLiteral("ロスレス回転 (") + QFileInfo(path).fileName() + QLatin1Char(')'));
    dialog.Def->setEnabled(turned);
    if (turned)
        dialog.Def->setChecked(true);
    else if (dialog.Def->isChecked())
        dialog.Rolate90->setChecked(true);
    if (!RunDialog(dialog))
        return;
    const int quarters = dialog.ChosenQuarters();
    if (quarters == 0 && !turned)
        return;
    if (!ConfirmTurn(dialog, path, DroppedEdgesText(DroppedEdgesOf(path, turn, quarters))))
        return;
    const int outcome = dialog.Outcome();
    const TRotateResult r = DoLossLessRolate(path, quarters, outcome, dialog.time->isChecked(), turn);
    if (!r.Message.isEmpty())
        AskTrim(QStringLiteral("ロスレス回転"), r.Message, QMessageBox::Ok);
    ForgetFileDate(*m_fileList, path);
    Refresh1Click(); // the turned file is read again, and the panels describe it
    if (r.Ok && outcome != roRename)
        ShowTurnedFile(path);
}

// A file turned in place that the picture view shows is shown again as it now is.
void TForm1::ShowTurnedFile(const QString& path)
{
    if (!m_pictureShown)
        return;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e || e->Path != path)
            return;
    }
    Open1Click(nullptr);
}

// Every marked JPEG file; with the display rotation chosen, those without one are left alone. A file
// that fails is reported at the end; the others are turned.
void TForm1::SelLosslessClick()
{
    std::vector<std::pair<QString, TEntryTurn>> files;
    bool anyMarked = false;
    {
        std::lock_guard lock(m_fileList->Lock);
        for (const auto& e : m_fileList->Items) {
            anyMarked = anyMarked || e->Marked == 1;
            if (e->Marked == 1 && IsJpegKind(e->Kind))
                files.emplace_back(e->Path, TEntryTurn{e->Rotation, e->Flip != 0, e->Mirror != 0});
        }
    }
    if (files.empty()) {
        SayNothingMarked(anyMarked);
        return;
    }
    TLossLessDialog dialog(this);
    dialog.Def->setEnabled(true);
    dialog.Def->setChecked(true);
    dialog.setWindowTitle(QStringLiteral("ロスレス回転 (複数ファイル)"));
    if (!RunDialog(dialog))
        return;
    const int quarters = dialog.ChosenQuarters();
    // With each file's own display rotation, those shown as they are stored are left alone.
    std::erase_if(files, [&](const auto& f) { return quarters == 0 && f.second == TEntryTurn{}; });
    if (files.empty())
        return;
    QString dropped;
    if (files.size() == 1) {
        dropped = DroppedEdgesText(DroppedEdgesOf(files[0].first, files[0].second, quarters));
    } else if (dialog.Outcome() != roRename && !dialog.Conform->isChecked()) {
        const auto losing = std::count_if(files.begin(), files.end(), [&](const auto& f) {
            return DroppedEdgesOf(f.first, f.second, quarters).Any();
        });
        if (losing > 0)
            dropped = QString::number(losing)
                + QStringLiteral(" 個のファイルでは、ブロック単位で動かせない端のピクセル (各辺 15 ピクセルまで) が削除されます。");
    }
    if (!ConfirmTurn(dialog, files.size() == 1 ? files[0].first : QString::number(files.size()) + QStringLiteral(" 個のファイル"),
                     dropped))
        return;
    const int outcome = dialog.Outcome();
    QStringList turned;
    std::vector<TFileStep> steps;
    for (const auto& [path, turn] : files) {
        const TRotateResult r = DoLossLessRolate(path, quarters, outcome, dialog.time->isChecked(), turn);
        steps.push_back({r.Ok, r.Message});
        if (r.Ok) // also a file turned but not yet safely on the disk
            turned << path;
        ForgetFileDate(*m_fileList, path);
    }
    if (const TBatchSummary summary = FileStepsSummary(steps, QStringLiteral("を回転しました")); summary.Failure)
        ShowSummary(QStringLiteral("ロスレス回転"), summary);
    // The files turned are read again, so that the list, the panels and the picture view show them
    // as they now are.
    if (!turned.isEmpty()) {
        Refresh1Click();
        if (outcome != roRename)
            for (const QString& path : turned)
                ShowTurnedFile(path);
    }
}
