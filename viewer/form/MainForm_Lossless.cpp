// Lossless turns of JPEG files: the current file by its display rotation or a chosen angle, and all
// marked JPEG files in one go, through the options dialog.
#include "viewer/form/MainForm.h"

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

// Replacing files without a copy in the trash is confirmed first, unless the user said not to ask.
bool TForm1::ConfirmReplace(bool ask, const QString& caption, const QString& what)
{
    return !ask
        || AskTrim(caption, what + QStringLiteral(" を上書きします。よろしいですか?"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void TForm1::Tool_LossLessRolate()
{
    const int index = GetCurrentIndex();
    if (FLoadBusy || index < 0)
        return;
    TLossLessDialog dialog(this);
    QString path;
    int rotation = 0;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e || !IsJpegKind(e->Kind))
            return;
        path = e->Path;
        rotation = e->Rotation;
    }
    dialog.setWindowTitle(QStringLiteral("ロスレス回転 (") + QFileInfo(path).fileName() + QLatin1Char(')'));
    dialog.Def->setEnabled(rotation != 0);
    if (rotation != 0)
        dialog.Def->setChecked(true);
    else if (dialog.Def->isChecked())
        dialog.Rolate90->setChecked(true);
    if (!RunDialog(dialog))
        return;
    const int outcome = dialog.Outcome();
    if (!ConfirmReplace(outcome == roRewrite && !dialog.Conform->isChecked(), QStringLiteral("ロスレス回転"), path))
        return;
    const TRotateResult r = DoLossLessRolate(path, dialog.ChosenRotation(rotation), outcome, dialog.time->isChecked());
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
    std::vector<std::pair<QString, int>> files;
    {
        std::lock_guard lock(m_fileList->Lock);
        for (const auto& e : m_fileList->Items)
            if (e->Marked == 1 && IsJpegKind(e->Kind))
                files.emplace_back(e->Path, e->Rotation);
    }
    if (files.empty())
        return;
    TLossLessDialog dialog(this);
    dialog.Def->setEnabled(true);
    dialog.Def->setChecked(true);
    dialog.setWindowTitle(QStringLiteral("ロスレス回転 (複数ファイル)"));
    if (!RunDialog(dialog))
        return;
    const int outcome = dialog.Outcome();
    if (!ConfirmReplace(outcome == roRewrite && !dialog.Conform->isChecked(), QStringLiteral("ロスレス回転"),
                        QString::number(files.size()) + QStringLiteral(" 個のファイル")))
        return;
    QStringList failures, turned;
    for (const auto& [path, rotation] : files) {
        const int quarters = dialog.ChosenRotation(rotation);
        const TRotateResult r = DoLossLessRolate(path, quarters, outcome, dialog.time->isChecked());
        if (!r.Message.isEmpty())
            failures << r.Message;
        if (r.Ok && quarters != 0) // also a file turned but not yet safely on the disk
            turned << path;
        ForgetFileDate(*m_fileList, path);
    }
    if (!failures.isEmpty())
        AskTrim(QStringLiteral("ロスレス回転"), failures.join(QLatin1Char('\n')), QMessageBox::Ok);
    // The files turned are read again, so that the list, the panels and the picture view show them
    // as they now are.
    if (!turned.isEmpty()) {
        Refresh1Click();
        if (outcome != roRename)
            for (const QString& path : turned)
                ShowTurnedFile(path);
    }
}
