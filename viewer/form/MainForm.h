#pragma once
// The main window of the viewer: folder tree, file area, information column, status bar with the
// task area, menus and tool bar. Its handlers forward to the units that own each concern: the file
// list (ImageCache), the settings (ViewerSettings), the folder watcher, the thumbnail passes
// (ThumbnailMaker), the marks (Marks) and the list orders (ListOrder).
#include "platform/FolderNotification.h"
#include "viewer/core/ImageCache.h"
#include "viewer/core/PictureNavigation.h"
#include "viewer/core/PixelReadout.h"
#include "viewer/frames/ThumbnailGrid.h"
#include "viewer/core/ThumbnailMaker.h"
#include "viewer/core/ViewerSettings.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QKeyEvent;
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
class TPicturePage;
class TPictureLoader;
class QToolButton;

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

    // The picture view.
    void Open1Click(QObject* sender); // sender is nil (nullptr) when code opens the entry
    void ReturnFromPicture();
    void FullScreenClick();
    void AutoFitView();
    void AutoFit1Click();
    void ZoomSet(int percent);
    void zoombClick();
    void NextFile();
    void BeforeFile();
    void FileTrackChange(int position);
    void FileTrackTrack(int position);
    void ShowChannel(int type);
    void CHANNEL_ALLExecute();
    void Timer2Timer();
    void ClearChannelChecks();
    bool YCbCrClick(); // false when the file cannot be read as a YCbCr JPEG
    void RolateSub(int kind, int target);
    void Rolate_90Plus() { RolateSub(1, 0); }
    void Rolate_90Minus() { RolateSub(2, 0); }
    void FlipReverseSub(bool vertical, bool horizontal);
    void ImageEn1MouseMove(int x, int y); // the pixel read-out
    void Tool_Delete() {}                 // the file operations are not built yet
    bool PictureShown() const { return m_pictureShown; }
    bool LoadBusy() const;
    TPicturePage* PicturePage() const { return m_picturePage; }
    TPictureLoader* PictureLoader() const { return m_loader; }
    // The answer to the wrap-around question (QMessageBox::Yes, No or Abort); tests replace the dialog.
    std::function<int(const QString& text, bool withAbort)> AskWrap;
    // Forces the no-fit setting for one step of the numeric 7 and 9 keys.
    void StepKeepingZoom(bool next);
    void SetTaskText(const QString& text);
    void SetGauge(int value, int maximum = -1);
    qint64 FLastLoadTick = 0;
    bool FRealtimePreviewOff = false;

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
    QAction* AddAction(QWidget* menu, const QString& name, const QString& caption, const QKeySequence& key = {});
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
    void CreatePictureControls();
    void StartPictureLoad(const TImageCache& e, int index);
    void StepFile(bool next);
    void PictureRowsTarget(std::uint64_t generation, int index, const QImage& bitmap);
    void PictureProgress(std::uint64_t generation, int index, int percent);
    void PictureLoaded(std::uint64_t generation, int index, bool ok, const QImage& bitmap);
    void ShowOpenedPicture(bool ok, const QImage& bitmap, const TImageCache& e);
    void SetPictureFace(bool picture);
    void ShowCaption(const QString& path);
    void EnableBrowserCommands(bool on);
    void WheelAction(int action, int delta);
    void RunClickCommand(TClickCommand command);
    void ImageEn1KeyDown(QKeyEvent* e);
    void StatusChoiceClick(QAction* item);
    void StatusFontRule();
    TReadoutChoice ReadoutChoice() const;
    void UpdateTurnButtons(const TImageCache& e);
    bool NeedsThumbnailPass(const TImageCache& e, bool hadThumbnail) const;
    void RefreshZoomLabel();
    void ZoomBoxPress(int tag);
    void ZoomBoxRelease();
    void ZoomRepeatTimer();
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool OvPanel3Drag(QEvent* e);
    void SetInfoWidth(int width);
    void SetHistogramHeight(int height);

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
    // The picture view.
    TPicturePage* m_picturePage = nullptr;
    TPictureLoader* m_loader = nullptr;
    bool FLoadBusy = false;
    int FLoadingIndex = -1;
    bool m_openWasVisible = false;
    bool m_openFromCommand = false;
    bool m_openFailed = false;
    bool m_reloadPending = false; // an open came during a load: its end reads the current entry
    bool m_forceNoAuto = false;   // the next open keeps the zoom (numeric 7 and 9)
    bool FImageEdited = false;
    bool m_wasMaximized = false;
    bool m_returnKeyDown = false; // numeric 0 went down in the picture
    bool m_ovDragging = false;    // the information caption is being dragged
    QPoint m_ovDragStart;
    int m_ovDragWidth = 0;
    int m_ovDragHeight = 0;
    bool m_statusBarWasShown = true;
    QImage m_previewBitmap; // the rows of the picture being read, for the live preview
    std::vector<std::function<void()>> m_afterOpen; // commands that wait for the picture to open
    int FBrowseInfoWidth = 0;
    int FBrowseSplitHeight = 0;
    bool m_folderShownInBrowser = true;
    QRect m_placementBeforeFullScreen;
    QString m_statusHint; // StatusBarIn.Hint: the file and Exif text of the current entry
    QMenu* m_channels1 = nullptr;
    QMenu* m_colorRegionMenu1 = nullptr;
    QMenu* m_popupMenu3 = nullptr;
    QMenu* m_statPopup = nullptr;
    QAction* m_statusItems[5] = {}; // Exif3, N49, sRGB1, Luv1, LabAdobeRGB1
    QMenu* m_rolatePopupMenu = nullptr;
    QWidget* m_zoomp = nullptr;
    QToolButton* m_image2 = nullptr; // zoom in
    QToolButton* m_image3 = nullptr; // zoom out
    QToolButton* m_zoomb = nullptr;
    QToolButton* m_statImg = nullptr;
    QTimer m_zoomPreviewTimer; // the zoom box's repeat (tag 1 in, 2 out) and the pending preview switch (3)
    int m_zoomPreviewTag = 0;
    QActionGroup* m_sortGroup = nullptr;
    QActionGroup* m_styleGroup = nullptr;
    QList<QAction*> m_jpegOnly;
    QList<QAction*> m_appItems;
    bool m_flatMenus = true;
};
