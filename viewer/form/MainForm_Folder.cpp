// The folder tree and the open folder: choosing a folder, the question before leaving marked
// pictures, opening and rescanning a folder, and the rescan after a change on disk.
#include "viewer/form/MainForm.h"

#include "viewer/frames/AskUser.h"
#include "viewer/frames/FileListModel.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QMessageBox>
#include <QStatusBar>

namespace {
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}
} // namespace

void TForm1::CreateFolderActions()
{
    Refresh1 = AddAction("Refresh1", QStringLiteral("最新の情報に更新(&R)"));
    connect(Refresh1, &QAction::triggered, this, &TForm1::Refresh1Click);
    m_folderTree->OnChanging = [this](const QString& f) { return FolderTree2Changing(f); };
    connect(m_folderTree, &TFolderTree::Changed, this, [this] {
        if (m_treeChangeBound)
            FolderTree2Change();
    });
}

QString TForm1::GetCurrentFolder() const { return m_folderTree->GetCurrentFolder(); }

void TForm1::SetCurrentFolder(const QString& path)
{
    if (!path.isEmpty())
        m_folderTree->SetCurrentFolder(path);
}

void TForm1::FolderTree2Change() { FolderOpen(GetCurrentFolder(), false); }

bool TForm1::FolderTree2Changing(const QString& folder)
{
    if (!m_settings.setup_warnselect || withSlash(folder) == m_openFolderPath)
        return false;
    return ConfirmFolderChange();
}

bool TForm1::ConfirmFolderChange()
{
    bool marked = false;
    {
        std::lock_guard guard(m_fileList->Lock);
        for (const auto& e : m_fileList->Items)
            marked = marked || e->Marked == 1;
    }
    if (!marked)
        return false;
    return AskUser(this, QStringLiteral("Notice"),
                   QStringLiteral("画像が選択されています。\r\nフォルダを変更してもよろしいですか?"),
                   QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok;
}

void TForm1::Refresh1Click() { FolderOpen(m_openFolderPath, true); }

// The watcher follows the open folder again after a command that stopped it.
void TForm1::RestartFolderWatcher()
{
    if (m_openFolderPath.isEmpty())
        return;
    m_notify->Directory = m_openFolderPath;
    m_notify->Start();
}

void TForm1::RefTimerTimer()
{
    m_refTimer.stop();
    m_refreshPacing.Refreshed();
    Refresh1Click();
}

void TForm1::FolderOpen(QString path, bool force)
{
    if (path.isEmpty())
        return;
    path = withSlash(path);
    if (path == m_openFolderPath && !force)
        return;
    StopThumbnailPass();

    TListResult listed;
    int select = -1;          // index to select in the view
    bool openCurrent = false; // the previous current entry is gone (or there was none)
    const bool newFolder = path != m_openFolderPath;
    if (newFolder) {
        // The picture view shows a file of the folder that is being left.
        if (m_shown.OnFace())
            ReturnFromPicture();
        ClearFileAreaSelection();
        m_panelsStale = true;
        statusBar()->clearMessage(); // the last command's line spoke of the folder being left
        listed = ListFolder(*m_fileList, path, m_cacheStream.get(), m_sortOrder, m_sortKeys);
        ShowCaption(path);
        m_histogramTimer.stop();
        m_notify->Stop();
        if (FolderWatchable(path)) {
            m_notify->Directory = path;
            m_notify->Start();
        } else {
            m_notify->Directory.clear();
        }
    } else {
        ++m_rescans;
        const int a = GetCurrentIndex();
        QString currentPath;
        if (a >= 0)
            if (TEntryLock e = LockEntry(*m_fileList, a))
                currentPath = e->Path;
        listed = RescanFolder(*m_fileList, path, m_cacheStream.get(), m_sortOrder, m_sortKeys);
        if (listed.Changed)
            m_cellImages.Clear(); // a new entry's thumbnail may lie where a dropped entry's lay
        const int n = listed.Count;
        if (listed.Changed && a >= 0 && n > 0) {
            int p = -1;
            {
                std::lock_guard guard(m_fileList->Lock);
                for (int i = 0; i < n && p < 0; ++i)
                    if (m_fileList->Items[static_cast<size_t>(i)]->Path == currentPath)
                        p = i;
            }
            if (p < 0) {
                select = std::min(a, n - 1);
                openCurrent = true;
            } else {
                // The selection follows the entry that the panels show, so every command acts on it.
                select = a >= n - 1 ? n - 1 : p;
            }
        } else if (listed.Changed) {
            openCurrent = true;
        }
    }

    if (listed.Changed) {
        const int n = listed.Count;
        SetFileCount(n);
        QString status = QStringLiteral(" ") + QString::number(n) + QStringLiteral(" 個のファイル");
        if (listed.Unreadable > 0)
            status += QStringLiteral("  (名前が UTF-8 でないファイル %1 個は表示できません)").arg(listed.Unreadable);
        SetStatusText(status);
        LayoutGrid(false);
        if (n > 0) {
            m_refreshTimer.start();
            m_fullRepaintPending = true;
        } else {
            m_listModel->RefreshAll();
            if (m_panelsStale)
                ClearPanels();
        }
        if (openCurrent && n == 0) {
            ClearPanels();
        } else if (select >= 0) {
            SelectInView(select);
            CurrentChanged(select);
        }
        // The shown file went: the picture view shows the entry that took its place, or returns to
        // the browser when none is left.
        if (openCurrent && m_shown.OnFace()) {
            if (n > 0)
                Open1Click(nullptr);
            else
                ReturnFromPicture();
        }
    }
    m_task->Clear();
    if (listed.Count > 0 || path == m_openFolderPath)
        StartThumbnailPass();
    m_openFolderPath = path;
}
