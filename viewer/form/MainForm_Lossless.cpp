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

namespace {

// The files of a batch turn that lose edge pixels, each line a file and its edges, for the
// question before the originals are replaced; a long list shows its first lines and how many more
// there are, so that the question stays on the screen.
QString DroppedEdgesOfFilesText(const QStringList& lines)
{
    constexpr qsizetype kShown = 20;
    if (lines.isEmpty())
        return {};
    QString text = QStringLiteral("次の ") + QString::number(lines.size())
        + QStringLiteral(" 個のファイルでは、ブロック単位で動かせない端のピクセルが削除されます。");
    for (qsizetype i = 0; i < std::min(lines.size(), kShown); ++i)
        text += QStringLiteral("\n  ") + lines[i];
    if (lines.size() > kShown)
        text += QStringLiteral("\n  ほか ") + QString::number(lines.size() - kShown) + QStringLiteral(" 個のファイル");
    return text;
}

} // namespace

void TForm1::CreateLosslessActions()
{
    LosslessTurnButton = AddAction("ToolButton2", QStringLiteral("JPEGロスレス回転"));
    connect(LosslessTurnButton, &QAction::triggered, this, &TForm1::Tool_LossLessRolate);
    connect(LosslessTurnTools, &QAction::triggered, this, &TForm1::Tool_LossLessRolate);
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
    if (m_shown.Loading() || index < 0)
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
    // A turn that would drop a whole side is refused before anything is asked.
    const TTurnCheck check = CheckTurnOf(path, turn, quarters);
    if (!check.Refusal.isEmpty()) {
        AskTrim(QStringLiteral("ロスレス回転"), check.Refusal, QMessageBox::Ok);
        return;
    }
    if (!ConfirmTurn(dialog, path, DroppedEdgesText(check.Dropped)))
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
    if (!m_shown.OnFace())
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
    // A file whose turn would drop a whole side is refused (and reported with the others); the
    // question is about the files that are turned, each named with the edges it loses.
    std::vector<QString> refused;
    std::vector<TDroppedEdges> edgesOf;
    refused.reserve(files.size());
    edgesOf.reserve(files.size());
    for (const auto& [path, turn] : files) {
        TTurnCheck check = CheckTurnOf(path, turn, quarters);
        refused.push_back(std::move(check.Refusal));
        edgesOf.push_back(check.Dropped);
    }
    const auto toTurn = std::count(refused.begin(), refused.end(), QString());
    QString dropped;
    QString single;
    if (toTurn == 1) {
        const std::size_t i = std::size_t(std::find(refused.begin(), refused.end(), QString()) - refused.begin());
        single = files[i].first;
        dropped = DroppedEdgesText(edgesOf[i]);
    } else if (toTurn > 1 && dialog.Outcome() != roRename && !dialog.Conform->isChecked()) {
        QStringList losing;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (refused[i].isEmpty())
                if (const QString edges = DroppedEdgesList(edgesOf[i]); !edges.isEmpty())
                    losing << QFileInfo(files[i].first).fileName() + QStringLiteral(": ") + edges;
        dropped = DroppedEdgesOfFilesText(losing);
    }
    if (toTurn > 0
        && !ConfirmTurn(dialog, toTurn == 1 ? single : QString::number(toTurn) + QStringLiteral(" 個のファイル"), dropped))
        return;
    const int outcome = dialog.Outcome();
    QStringList turned;
    std::vector<TFileStep> steps;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [path, turn] = files[i];
        if (!refused[i].isEmpty()) {
            steps.push_back({false, refused[i]});
            continue;
        }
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
