// The menu "ファイル(&F)": a new comparison, comparison files opened and saved, and the end of the
// program; the comment memo that a comparison file may carry.
#include "compare/form/MultiForm.h"

#include "compare/core/ComparisonFile.h"
#include "compare/frames/ViewSynchronizer.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/FileDialogTexts.h"

#include <QAction>
#include <QFileDialog>
#include <QRegularExpression>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

void TMultiForm::CreateFileActions()
{
    FileMenu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    FileMenu->setObjectName(QStringLiteral("File1"));
    New1 = FileMenu->addAction(QStringLiteral("新規作成(&N)"));
    New1->setObjectName(QStringLiteral("New1"));
    connect(New1, &QAction::triggered, this, &TMultiForm::NewComparison);
    Open1 = FileMenu->addAction(QStringLiteral("開く(&O)..."));
    Open1->setObjectName(QStringLiteral("Open1"));
    connect(Open1, &QAction::triggered, this, &TMultiForm::Open1Click);
    SaveAs1 = FileMenu->addAction(QStringLiteral("名前をつけて保存(&A)..."));
    SaveAs1->setObjectName(QStringLiteral("SaveAs1"));
    connect(SaveAs1, &QAction::triggered, this, &TMultiForm::SaveAs1Click);
    FilePrintSlot = FileMenu->addSeparator();
    Exit1 = FileMenu->addAction(QStringLiteral("終了(&X)"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);

    // The comment of a comparison file, at the very bottom, shown only while there is one.
    MookMemo = new QPlainTextEdit(centralWidget());
    MookMemo->setObjectName(QStringLiteral("MookMemo"));
    MookMemo->setReadOnly(true);
    MookMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F0F0F0; }"));
    MookMemo->hide();
    connect(MookMemo, &QPlainTextEdit::textChanged, this, &TMultiForm::MookMemoChange);
    static_cast<QVBoxLayout*>(centralWidget()->layout())->addWidget(MookMemo);

    Report = [this](const QString& text) {
        AskUser(this, windowTitle(), text, QMessageBox::Ok, QMessageBox::Warning);
    };
}

void TMultiForm::Open1Click()
{
    const QString path = QFileDialog::getOpenFileName(this, CommandTitle(Open1->text()));
    if (!path.isEmpty())
        OpenComparison(path);
}

void TMultiForm::SaveAs1Click()
{
    QFileDialog dialog(this, CommandTitle(SaveAs1->text()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("cmp"));
    dialog.setNameFilter(QStringLiteral("*.cmp"));
    dialog.selectFile(QStringLiteral("new.cmp"));
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = dialog.selectedFiles().constFirst();
        // A name with a wildcard is a filter typed into the name box, not a name to save under.
        if (const QString name = QFileInfo(path).fileName(); name.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]")))) {
            Report(QStringLiteral("「%1」という名前では保存できません。\n名前に「*」「?」「[」「]」は使えません。").arg(name));
            continue;
        }
        SaveComparison(path);
        return;
    }
}

bool TMultiForm::OpenComparison(const QString& path)
{
    TComparisonData data;
    QString error;
    if (!ReadComparisonFile(path, data, error)) {
        // The comparison on screen stays as it is.
        Report(error);
        return false;
    }
    NewComparison();
    int last = -1;
    for (int k = 0; k < kPaneCount; ++k) {
        const QString file = ResolveComparisonEntry(data.Files[static_cast<size_t>(k)], m_baseFolder);
        if (file.isEmpty())
            continue;
        LoadPaneImage(k, file);
        last = k;
    }
    // Every pane that holds a picture is shown.
    if (last >= 0 && LayoutPaneCount(m_layout) <= last)
        SelectLayout(GrowLayout(m_layout, last));
    {
        const QSignalBlocker blocker(m_trackBar);
        m_trackBar->setValue(ClampZoomPosition(data.Zoom));
    }
    for (int k = 0; k < kPaneCount; ++k) {
        m_sync->SetOffset(k, data.Offsets[static_cast<size_t>(k)]);
        for (int p = 0; p < kSavedPositions; ++p)
            SetSavedOffset(k, p, data.SavedOffset(k, p));
    }
    // The file's centre is the window's from now on: each picture takes it as it comes in.
    m_sync->SetCentre(TSharedCentre{data.X, data.Y});
    ApplyCurrentZoom();
    m_sync->ViewChange();
    MookMemo->setPlainText(MemoText(data.Comment)); // MookMemoChange follows from the memo's change signal
    return true;
}

bool TMultiForm::SaveComparison(const QString& path)
{
    TComparisonData data;
    data.Zoom = m_trackBar->value();
    data.X = m_sync->Centre().X;
    data.Y = m_sync->Centre().Y;
    for (int k = 0; k < kPaneCount; ++k) {
        data.Files[static_cast<size_t>(k)] = m_paths[static_cast<size_t>(k)];
        data.Offsets[static_cast<size_t>(k)] = m_sync->Offset(k);
        for (int p = 0; p < kSavedPositions; ++p)
            data.SavedOffset(k, p) = SavedOffset(k, p);
    }
    QString message;
    const bool written = WriteComparisonFile(path, data, message);
    if (!message.isEmpty()) // why it failed, or that it is not yet safely on the disk
        Report(message);
    return written;
}

void TMultiForm::MookMemoChange()
{
    const QString text = MookMemo->toPlainText();
    MookMemo->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    const int lineHeight = MookMemo->fontMetrics().height();
    MookMemo->setFixedHeight((lines + 1) * lineHeight);
}
