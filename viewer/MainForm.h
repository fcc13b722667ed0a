#pragma once
// The main window of the viewer: folder tree, file area, information column, status bar with the
// task area, menus and tool bar. Its handlers forward to the units that own each concern: the file
// list (ImageCache), the settings (ViewerSettings), the folder watcher, the thumbnail passes
// (ThumbnailMaker), the marks (Marks) and the list orders (ListOrder).
#include "platform/FolderNotification.h"
#include "viewer/ImageCache.h"
#include "viewer/ThumbnailGrid.h"
#include "viewer/ThumbnailMaker.h"
#include "viewer/ViewerSettings.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeView;
class TFileListModel;
class TFolderTree;
class THistogramFrame;
class TInfoFrame;
class TOvPanel;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Args are the command-line arguments after the program name.
    explicit TForm1(const QStringList& args, QWidget* parent = nullptr);
    ~TForm1() override;

    // Operations that other parts of the program call.
    int GetCurrentIndex() const;
    void CurrentChanged(int index);
    void SelectIndex(int index);
    int GetFileCount() const { return m_fileCount; }
    void SetFileCount(int n);
    QString GetCurrentFolder() const;
    void SetCurrentFolder(const QString& path);
    void FolderOpen(QString path, bool force);
    void Refresh1Click();
    void RepaintItem(int index);
    void LayoutGrid(bool full);
    void ShowFolderView();
    void Action_ShowInfoExecute();
    void Action_ShowStatusBarExecute();
    void Action_ShowToolBarExecute();
    void UIUpdateAction();
    void FormResize();
    void SortByName1Click(int tag);
    // The information panel's tree item with Tag (and its text) chosen to sort by, or to mark the
    // entries that share its value.
    void TInfoFrame1SortByItemClick(int tag);
    void TInfoFrame1SelItemClick(int tag, const QString& text);
    void CheckMarkClick();
    void SelectAllClick(bool mark); // "すべて選択" marks, "すべて解除" unmarks
    void DeSelectRevClick();
    void ChangeThumnailMode(int tag);
    void ChangeListMode();
    void StyleTogle();
    void SetMarkDrawMode(bool on);
    bool ConfirmFolderChange();

    // State for the program's own checks.
    TFileList& FileList() { return *m_fileList; }
    TCacheStream* CacheStream() { return m_cacheStream.get(); }
    QString OpenFolderPath() const { return m_openFolderPath; }
    bool WatcherRunning() const { return m_notify->Running(); }
    QString WatchedFolder() const { return m_notify->Directory; }
    bool ThumbnailPassRunning() const { return m_passes->Running(); }
    QString StatusText() const;
    QString TaskText() const;
    int ViewMode() const { return m_viewMode; }
    int SortOrder() const { return m_sortOrder; }
    const TViewerSettings& Settings() const { return m_settings; }
    QAction* FindAction(const QString& objectName) const;
    TResizeDrawGrid* DrawGrid() const { return m_grid; }
    QTreeView* ListView() const { return m_listView; }
    THistogramFrame* HistogramFrame() const { return m_histogramFrame; }
    TInfoFrame* InfoFrame() const { return m_infoFrame; }
    int RescanCount() const { return m_rescans; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;  // FormShow
    void hideEvent(QHideEvent* e) override;  // FormHide
    void resizeEvent(QResizeEvent* e) override; // FormResize
    void closeEvent(QCloseEvent* e) override; // FormClose

private:
    void CreateControls();
    void CreateMenus();
    QAction* AddAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key = {});
    void ApplyCreateSettings();
    void RestoreWindowPlacement(TRegistry& reg);
    void WriteAllSettings();
    void FolderTree2Change();
    bool FolderTree2Changing(const QString& folder);
    void RefTimerTimer();
    void RefreshTimerTimer();
    void StartThumbnailPass();
    void StopThumbnailPass();
    void ThumbnailEntryDone(int index);
    void ThumbnailPassEnded();
    void FlushPendingRepaints();
    QString CurrentFilePath();
    void KeepCurrentFile(const QString& path);
    void RepaintFileArea();
    void SelectInView(int index);
    bool GridShown() const;
    void ClearFileAreaSelection();
    void DrawGrid1DrawCell(QPainter& p, int col, int row, const QRect& rect, bool selected);
    bool DrawGrid1SelectCell(int col, int row);
    void DrawGrid1Resize();
    void ListView12SelectItem(int index);
    void ClearPanels();
    void ShowEntryHistogram(TImageCache& e);
    void RedrawHistogram();
    void BuildTrimmingMenu(QMenu* menu);
    static void CloneMenuItems(QMenu* source, QMenu* target, bool withChecks);
    void UpdateAppMenus();
    void SetStatusText(const QString& text);

    // The file list of the open folder and its cache stream.
    std::unique_ptr<TFileList> m_fileList;
    std::unique_ptr<TCacheStream> m_cacheStream;
    TListConfigs m_columns;
    TSortKeys m_sortKeys;
    int m_fileCount = 0;
    int m_sortOrder = 0;
    int m_viewMode = 4;
    QString m_openFolderPath;
    bool m_panelsStale = false;
    bool m_fullRepaintPending = false;
    bool m_firstShown = false;
    bool m_treeChangeBound = false;
    bool m_pictureShown = false;
    bool m_infoShownInBrowser = true;
    int m_rescans = 0;
    TViewerSettings m_settings;

    // Thumbnail passes over the list: the running one and those still ending (joined before the list goes).
    std::unique_ptr<TThumbnailPasses> m_passes;
    std::vector<int> m_pendingRepaints;
    qint64 m_lastFlush = 0;

    std::unique_ptr<TfisFileNotification> m_notify;
    QTimer m_refTimer;     // one second after the last change notice
    QTimer m_refreshTimer; // 150 ms deferred repaints
    QTimer m_timer1;       // full-picture histogram, 2 s one-shot
    QTimer m_mediaTimer;   // removable-media scan, 3 s

    // Controls.
    QSplitter* m_split = nullptr;
    QWidget* m_folderPanel = nullptr;
    TOvPanel* m_ovPanel1 = nullptr;
    TFolderTree* m_folderTree = nullptr;
    QStackedWidget* m_pages = nullptr; // browser or picture
    QWidget* m_mainWindowPage = nullptr;
    QWidget* m_pictureWindow = nullptr;
    QWidget* m_panel4 = nullptr;       // file area
    QTreeView* m_listView = nullptr;
    TResizeDrawGrid* m_grid = nullptr;
    bool m_markDrawMode = false;  // every marked cell is drawn as current
    QImage m_cellBitmap;          // each cell is composed here, then copied to the grid
    TCellImageCache m_cellImages; // thumbnails scaled for their cells
    TFileListModel* m_listModel = nullptr;
    QWidget* m_infoPanel = nullptr;
    QSplitter* m_infoSplit = nullptr;
    TOvPanel* m_ovPanel2 = nullptr;
    THistogramFrame* m_histogramFrame = nullptr; // THistogramFrame1
    TOvPanel* m_ovPanel3 = nullptr;
    TInfoFrame* m_infoFrame = nullptr; // TInfoFrame1
    QLabel* m_statusBarIn = nullptr;
    QLabel* m_taskLabel = nullptr;
    QProgressBar* m_gu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_pictTool = nullptr;
    QMenu* m_selMenu = nullptr;
    QMenu* m_styleMenu = nullptr;
    QMenu* m_aspectMenu = nullptr;
    QMenu* m_selMenu1 = nullptr;
    QMenu* m_styles = nullptr;
    QMenu* m_r7 = nullptr;
    QMenu* m_tool1 = nullptr;
    QActionGroup* m_sortGroup = nullptr;
    QActionGroup* m_styleGroup = nullptr;
    QList<QAction*> m_jpegOnly;
    QList<QAction*> m_appItems;
    bool m_flatMenus = true;
};
