// The hand-over: pictures and commands from the viewer, and the command line's pictures.
#include "compare/form/MultiForm.h"

#include "platform/HandOverReceiver.h"

#include <QtDebug>

// Makes the receiver on the first call only, so a second call listens again with the same
// receiver; each frame it takes in goes to HandOver. The result is whatever Listen reports.
bool TMultiForm::ListenForHandOver(const QString& path)
{
    if (!m_receiver)
        m_receiver = new THandOverReceiver([this](const THandOverFrame& frame) { HandOver(frame); }, this);
    return m_receiver->Listen(path);
}

// Empty text until a receiver has been made.
QString TMultiForm::HandOverError() const { return m_receiver ? m_receiver->ErrorText() : QString(); }

void TMultiForm::HandOver(const THandOverFrame& frame)
{
    // A command is either "NEW" or a layout name; command text that LayoutOfCommand does not know
    // (a negative result) changes nothing, but the window still comes forward.
    if (frame.Kind == COPYDATA_COMMAND) {
        if (frame.Text == QStringLiteral("NEW"))
            NewComparison();
        else if (const int layout = LayoutOfCommand(frame.Text); layout >= 0)
            SelectLayout(layout);
    } else if (frame.Kind == COPYDATA_FILE) {
        if (frame.Text.isEmpty())
            return; // names nothing, and would leave the pane looking empty while holding it
        // The file goes to the first pane with no path. For example, with panes 0 and 1 holding
        // files, k ends at 2.
        int k = 0;
        while (k < kPaneCount && !m_paths[static_cast<size_t>(k)].isEmpty())
            ++k;
        if (k == kPaneCount)
            return; // every pane holds a file
        LoadPaneImage(k, frame.Text);
        // The layout is selected only when growing it for pane k gives another layout.
        if (const int grown = GrowLayout(m_layout, k); grown != m_layout)
            SelectLayout(grown);
    } else {
        // A frame of any other kind is dropped without bringing the window forward.
        return;
    }
    // Only frames that were acted on get here; a minimized window is restored before it is raised.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TMultiForm::ApplyCommandLine(const TMultiCommandLine& commandLine)
{
    // Entries that are not regular files are only logged here, never loaded.
    for (const QString& entry : commandLine.NotRegular)
        qWarning().noquote() << QStringLiteral("画像ファイルではないため開きません: %1").arg(entry);
    m_baseFolder = commandLine.BaseFolder;
    if (commandLine.Start == TMultiStart::PrintImage)
        MakeSheetAction->setVisible(true);
    // With a comparison file to start from, no pane files are loaded. Without a file, only the
    // first entry that was not a regular file is reported.
    if (commandLine.Start == TMultiStart::ComparisonFile) {
        if (!commandLine.ComparisonFile.isEmpty())
            OpenComparison(commandLine.ComparisonFile);
        else if (!commandLine.NotRegular.isEmpty())
            Report(QStringLiteral("比較ファイルを開けません: %1").arg(commandLine.NotRegular.constFirst()));
        return;
    }
    if (commandLine.Start != TMultiStart::Pictures)
        return;
    // The layout comes before the loading because SelectLayout empties every pane it leaves out;
    // selected afterwards, it would clear pictures just loaded.
    SelectLayout(commandLine.Layout);
    for (int k = 0; k < kPaneCount; ++k) {
        const QString& file = commandLine.PaneFiles[static_cast<size_t>(k)];
        if (!file.isEmpty())
            LoadPaneImage(k, file);
    }
}
