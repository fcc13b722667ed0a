#pragma once
// The main window of the viewer: folder tree, file area, information column, status bar with the
// task area, menus and tool bars.
//
// MainForm.cpp keeps construction and teardown, the widget skeleton, the shared context (the file
// list and its cache stream, the settings, the current entry, the status text and the task area)
// and the event dispatchers. Every command group lives in its own MainForm_<Group>.cpp: it creates
// its actions (object name, caption, keys) in Create<Group>Actions(), keeps them as members below
// and holds the group's handlers. MainForm_Menus.cpp places every action in the menus, tool bars and
// pop-up menus from one table.
#include "picture/PictureSave.h"
#include "platform/FolderNotification.h"
#include "platform/HandOverSender.h"
#include "colour/ColourManagement.h"
#include "viewer/core/FileAreaInput.h"
#include "viewer/core/FileBatch.h"
#include "viewer/core/FileClipboard.h"
#include "viewer/core/FileSteps.h"
#include "viewer/core/ImageCache.h"
#include "viewer/core/LosslessJpeg.h"
#include "viewer/core/SelectionConstraint.h"
#include "viewer/core/ShownPicture.h"
#include "viewer/core/MediaWatch.h"
#include "viewer/core/PictureNavigation.h"
#include "viewer/core/PixelReadout.h"
#include "viewer/core/RefreshPacing.h"
#include "viewer/core/ThumbnailMaker.h"
#include "viewer/core/ViewerSettings.h"
#include "viewer/frames/FileBatchRunner.h"
#include "viewer/frames/FileListView.h"
#include "viewer/frames/HistogramRecounter.h"
#include "viewer/frames/LabExporter.h"
#include "viewer/frames/LatestJobWorker.h"
#include "viewer/frames/MoveFilesDialog.h"
#include "viewer/frames/ThumbnailGrid.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QMenu;
class QMimeData;
class QDropEvent;
class QMouseEvent;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QUrl;
class TCopyFiles;
class TFileListModel;
class TFolderTree;
class THistProgress;
class TEditMakerDialog;
class TLossLessDialog;
class TFileBatchRunner;
class QProgressDialog;
class TICCDialog;
class TISONoiseWindow;
class THistogramFrame;
class TInfoFrame;
class TOvPanel;
class TPictureLoader;
class TPictureProcessor;
struct TProcessControl;
class TPicturePage;
class TStatusText;
class TTaskArea;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Args are the command-line arguments after the program name.
    explicit TForm1(const QStringList& args, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- the shared context (MainForm.cpp)
    int GetCurrentIndex() const;
    void CurrentChanged(int index);
    void SelectIndex(int index);
    int GetFileCount() const { return m_fileCount; }
    void SetFileCount(int n);
    void UIUpdateAction();
    void FormResize();
    void SetTaskText(const QString& text);
    void SetGauge(int value, int maximum = -1);

    // ---- folder tree and folder opening (MainForm_Folder.cpp)
    QString GetCurrentFolder() const;
    void SetCurrentFolder(const QString& path);
    void FolderOpen(QString path, bool force);
    void Refresh1Click();
    void RestartFolderWatcher();
    bool ConfirmFolderChange();

    // ---- the file area: grid, detail list, view styles (MainForm_FileArea.cpp)
    void RepaintItem(int index);
    void LayoutGrid(bool full);
    void ChangeThumnailMode(int tag);
    void ChangeListMode();
    void StyleTogle();

    // ---- sorting (MainForm_Sort.cpp)
    void SortByName1Click(int tag);
    // The information panel's tree item with Tag chosen to sort by.
    void TInfoFrame1SortByItemClick(int tag);

    // ---- marks (MainForm_Marks.cpp)
    void CheckMarkClick();
    void SelectAllClick(bool mark); // "すべて選択" marks, "すべて解除" unmarks
    void DeSelectRevClick();
    // The information panel's tree item with Tag and its Text: marks the entries that share the value.
    void TInfoFrame1SelItemClick(int tag, const QString& text);
    void SetMarkDrawMode(bool on);

    // ---- view toggles and the information column (MainForm_Panels.cpp)
    void ShowFolderView();
    void Action_ShowInfoExecute();
    void Action_ShowStatusBarExecute();
    void Action_ShowToolBarExecute();

    // ---- the picture view: opening, returning, fit and zoom, full screen (MainForm_Picture.cpp)
    void Open1Click(QObject* sender); // sender is nil (nullptr) when code opens the entry
    void ReturnFromPicture();
    void FullScreenClick();
    void AutoFitView();
    void AutoFit1Click();
    void ZoomSet(int percent);
    void zoombClick();
    // The picture being opened and shown: its entry, its stage, what waits for it.
    const TShownPicture& ShownPicture() const { return m_shown; }
    bool PictureShown() const { return m_shown.OnFace(); }
    bool LoadBusy() const { return m_shown.Loading(); }
    TPicturePage* PicturePage() const { return m_picturePage; }
    TPictureLoader* PictureLoader() const { return m_loader; }
    qint64 m_lastLoadTick = 0;
    bool m_realtimePreviewOff = false;

    // ---- the picture view: stepping, wheel, keys and clicks (MainForm_PictureInput.cpp)
    void NextFile();
    void BeforeFile();
    // Forces the no-fit setting for one step of the numeric 7 and 9 keys.
    void StepKeepingZoom(bool next);
    void FileTrackChange(int position);
    void FileTrackTrack(int position);
    // The answer to the wrap-around question (QMessageBox::Yes, No or Abort); tests replace the dialog.
    std::function<int(const QString& text, bool withAbort)> AskWrap;

    // ---- the picture view: pixel read-outs and the status menu (MainForm_Readout.cpp)
    void ImageEn1MouseMove(int x, int y);

    // ---- the picture view: channel, clipping and YCbCr displays (MainForm_Displays.cpp)
    void ShowChannel(int type);
    void CHANNEL_ALLExecute();
    void Timer2Timer();
    void ClearChannelChecks();
    bool YCbCrClick(); // false when the file cannot be read as a YCbCr JPEG

    // ---- the options dialog (MainForm_Options.cpp)
    void Tool_Option();

    // ---- colour management (MainForm_Colour.cpp)
    void DoColorManagement();
    void ColorSetup();
    // Shows one of the window's dialogs modally; true after OK. Tests replace it.
    std::function<bool(QDialog& dialog)> RunDialog = [](QDialog& d) { return d.exec() == QDialog::Accepted; };

    // ---- the JPEG marker editor (MainForm_Markers.cpp)
    void Tool_ICC();
    void JPEG2Click();
    void ExportEmbeddedIcc(const QString& destPath);

    // ---- lossless turns (MainForm_Lossless.cpp)
    void Tool_LossLessRolate();
    void SelLosslessClick();

    // ---- trimming and selections (MainForm_Trimming.cpp)
    void TrimSWClick(QObject* sender);
    void SetTrimAspect(int code);
    void SizeButtonClick();
    void ImageEn1SelectionChanging();
    void ImageEn1SelectionChange();
    void ElGraphicButton1Click();
    void N23Click();
    bool TrimmingOn() const;
    int m_selAspect = 0; // the selection's aspect code, kept when trimming ends
    // The trimming commands' questions (returns the standard button) and the save dialog (returns
    // the chosen name, empty when cancelled); tests replace them.
    std::function<int(const QString& caption, const QString& text, QMessageBox::StandardButtons buttons)> AskTrim;
    std::function<QString(const QString& proposed)> AskTrimFile;

    // ---- processing the shown picture (MainForm_Process.cpp)
    void NoiseReductionClick();
    void N56Click();
    void aaa1Click();
    void N65Click();
    void N55Click();
    void CopyAsImage();
    bool ProcessBusy() const;
    bool ImageEdited() const { return m_imageEdited; }
    // Stops a running processing step; the shown picture stays as it was.
    void AbortProcessing();
    TPictureProcessor* PictureProcessor() const { return m_processor; }
    // The file and options of a save of Picture (the shown picture); false when the user cancels.
    // Asks for the name, then the options in the save-options dialog, which starts from Options (the
    // choices of the last save); tests replace it.
    struct TSaveChoice {
        QImage Picture;
        QString FileName;
        TSaveOptions Options;
    };
    std::function<bool(TSaveChoice& choice)> AskSaveOptions;
    // A はい/いいえ question whose answer by Enter is いいえ: replacing the file the shown picture was
    // read from. Returns the standard button; tests replace it.
    std::function<int(const QString& caption, const QString& text)> AskKeepByDefault;

    // ---- turning and flipping (MainForm_Turn.cpp)
    void RolateSub(int kind, int target);
    void Rolate_90Plus() { RolateSub(1, 0); }
    void Rolate_90Minus() { RolateSub(2, 0); }
    void FlipReverseSub(bool vertical, bool horizontal);

    // ---- the batch file operations (MainForm_Batch.cpp)
    void SelCopyMoveClick(TBatchOperation operation); // SelCopyClick, SelMoveClick
    void SelDeleteClick();
    void DeleteKeyInBrowser();
    void Paste1Click();
    void Tool_Delete();
    bool FileBatchBusy() const;
    // The folder picker of the batch copy and move (the chosen folder, empty when cancelled, and
    // whether it becomes the default), and the collision question; tests replace them.
    std::function<TFolderChoice(const QString& caption, const QString& title, const QString& start)> AskFolder;
    std::function<TCollisionAnswer(const TCollision& collision)> AskCollision;
    // The summary at the end of a batch that did not do everything (the summary box by default).
    std::function<void(const QString& caption, const TBatchSummary& summary)> ShowSummary;

    // ---- file commands acting at once (MainForm_Files.cpp)
    void Tool_Rename();
    void SetMarkedProtected(bool protect); // SetProtect, UnsetProtect
    void ProtectClick();
    void N77Click();
    void CutClick(bool cut);
    void CopyAsFilename();
    void F4Click();
    void Tool_NewFolder();
    void Tool_GOUP();
    // Asks for a file name (the name dialog); tests replace it. True after OK.
    std::function<bool(const QString& caption, const QString& prompt, QString& name)> AskFileName;

    // ---- the file area's mouse, keys and drag (MainForm_FileInput.cpp)
    // Without Shift the entry at (Col, Row) becomes the range's anchor; with Shift the entries from the
    // anchor to it are marked and every other one unmarked.
    void SelectRange(int col, int row, bool shift);
    void StartFileDrag();
    bool FileDragUnderWay() const { return m_dragArmed || m_ownDragRunning; }
    // Runs the drag of files with Data (the window's own drag loop); returns the target's action.
    // Tests replace it.
    std::function<Qt::DropAction(QMimeData* data, Qt::DropActions actions)> RunDrag;

    // ---- handing pictures to the compare program (MainForm_Compare.cpp)
    void CreateCompareActions();
    // Runs a hand-over on the compare worker; Done follows on the window's thread.
    void SendToCompare(std::function<void(THandOverSender& sender)> send, std::function<void()> done);
    QAction* SendToCompareTools = nullptr;          // tools menu: the current picture
    QAction* MultiViewM1 = nullptr; // file popup: the current picture
    QAction* MultiViewV1 = nullptr; // batch menu: the marked pictures
    // The hand-overs wait for the compare program with time-outs, so they run on a worker of their
    // own, one after another, never on the window's thread.
    std::unique_ptr<TLatestJobWorker> m_compareWorker;
    int m_compareSends = 0;   // hand-overs started and not yet ended
    int m_watchHolds = 0;     // hand-overs that keep the folder watcher stopped

    // ---- files dropped into the open folder (MainForm_FileDrop.cpp)
    // The drop menu of a right-button drop at Pos: 0 nothing, 1 open the folder, 2 copy, 3 move.
    // Tests replace it.
    std::function<int(const QPoint& pos)> RunDropMenu;

    // ---- the file area's context menus (MainForm_FilePopup.cpp)
    void Explore1Click();
    void PopupMenu1Popup();
    // Shows one of the file area's pop-up menus at Pos; tests replace it.
    std::function<void(QMenu* menu, const QPoint& pos)> ShowPopup;

    // ---- the camera-media import (MainForm_Import.cpp)
    enum class TImportStart { Standard, ToCurrentFolder, FromCurrentFolder };
    void CopyDef(TImportStart start);
    void N20Click();
    void MediaTimerTimer(bool react);
    void MeidaTimerAssist(const QString& root);
    void Tool_DCF();
    void StartMediaWatch(bool on);
    // The removable media the watch polls; tests give volumes of their own (taken in as present).
    void SetMediaProvider(TMediaProvider provider);
    TCopyFiles* ImportWindow() const { return m_copyFiles; }
    // Shows the import window modally, and the settings dialog; tests replace them.
    std::function<void(TCopyFiles& window)> RunImportWindow;
    std::function<bool(QWidget* parent, bool cancelDisabled)> RunCopySetup;

    // ---- the help menu (MainForm_Help.cpp)
    void N45Click();   // the home page
    void Help2Click(); // the help page
    void N6Click();    // the version check
    void About1Click();
    // Opens a web page or a file in the desktop's browser; tests replace it.
    std::function<bool(const QUrl& url)> OpenUrl;

    // ---- opening in Photoshop (MainForm_Photoshop.cpp)
    void Tool_Photoshop();
    void ShowPhotoshopItems(bool show);

    // ---- handing pictures to the compare program (MainForm_Compare.cpp)
    void MultiViewM1Click(); // the current picture
    void MultiViewV1Click(); // the marked pictures, in list order
    // Where the compare program listens and how it is started; tests give their own.
    QString CompareServerPath = HandOverServerPath();
    THandOverSender::TStarter CompareStarter = &THandOverSender::StartCompareProgram;
    // Whether a hand-over is still under way, and waiting for it to end (tests and shutdown).
    bool CompareSendBusy() const { return m_compareSends > 0; }
    void WaitCompareSend() { m_compareWorker->Wait(); }

    // ---- the image-information CSV and the L*a*b* export (MainForm_Export.cpp)
    void CSVC1Click();
    void Tool_LAB();
    void Lab2Click();
    bool LabExportBusy() const;
    // The exports' save dialog (Proposed: a file or a folder to start in; the chosen file, empty when
    // cancelled) and the batch export's folder picker (empty when cancelled); tests replace them.
    std::function<QString(const QString& proposed, const QString& filter, const QString& suffix)> AskExportFile;
    std::function<QString(const QString& caption, const QString& title, const QString& start)> AskExportFolder;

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
    // An action by its object name (for checks; the window itself keeps its actions as members).
    QAction* FindAction(const QString& objectName) const;
    TResizeDrawGrid* DrawGrid() const { return m_grid; }
    QTreeView* ListView() const { return m_listView; }
    THistogramFrame* HistogramFrame() const { return m_histogramFrame; }
    TInfoFrame* InfoFrame() const { return m_infoFrame; }
    TFolderTree* FolderTree() const { return m_folderTree; }
    int RescanCount() const { return m_rescans; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;     // FormShow
    void hideEvent(QHideEvent* e) override;     // FormHide
    void FormHide();
    void resizeEvent(QResizeEvent* e) override; // FormResize
    void closeEvent(QCloseEvent* e) override;   // FormClose

private:
    bool m_destroying = false; // set as the window starts to go
    // ---- the shared context (MainForm.cpp)
    void CreateControls();
    // A new action of the window with its object name, caption and key, known to the placement table.
    QAction* AddAction(const char* name, const QString& caption, const QKeySequence& key = {});
    QAction* AddCheckAction(const char* name, const QString& caption, const QKeySequence& key = {});
    // A new pop-up or sub-menu of a command group, known to the placement table.
    QMenu* AddMenu(const char* name, const QString& caption = {});
    void ApplyCreateSettings();
    void RestoreWindowPlacement(TRegistry& reg);
    void WriteAllSettings();
    QString CurrentFilePath();
    void KeepCurrentFile(const QString& path);
    void SetStatusText(const QString& text);
    void ShowStatusMessage(const QString& text);
    void ShowCaption(const QString& path);

    // ---- placing the actions (MainForm_Menus.cpp)
    void PlaceCommands();
    void MakeMenuCopies();
    static void CloneMenuItems(QMenu* source, QMenu* target, bool withChecks);
    void AnswerMenuKeys();
    QHash<QString, QAction*> m_actionsByName;
    QHash<QString, QMenu*> m_menusByName;
    std::vector<std::pair<QMenu*, QMenu*>> m_menuCopies; // (copy, source), filled at the first showing
    QToolBar* m_toolBar = nullptr;                       // ToolBar1

    // ---- the file menu (MainForm_File.cpp)
    void CreateFileActions();
    QAction* OpenWithDefaultApp = nullptr;
    QAction* Exit1 = nullptr;

    // ---- the tools menu (MainForm_Tools.cpp)
    void CreateToolActions();
    void BuildTrimmingMenu(QMenu* menu);
    void EnableJpegCommands(bool on);
    QAction* LosslessTurnTools = nullptr;
    QAction* MarkerEditTools = nullptr;
    QAction* LabExportTools = nullptr;
    QMenu* m_aspectMenu = nullptr; // AspectMenu
    QMenu* m_losslessTrimMenu = nullptr;         // R7, a copy of AspectMenu
    QMenu* m_toolsMenu = nullptr;      // Tool1

    // ---- the options dialog (MainForm_Options.cpp)
    void CreateOptionActions();
    QAction* OptionsAction = nullptr;

    // ---- the external tools' items in the file popup and the tools menu (MainForm_AppTools.cpp)
    void UpdateAppMenus();
    void DeleteAppMenus();
    void AppClick(QAction* item);
    QList<QAction*> m_appItems; // two a tool

    // ---- help (MainForm_Help.cpp)
    void CreateHelpActions();
    QAction* HomePageAction = nullptr;
    QAction* HelpPageAction = nullptr;
    QAction* VersionCheckAction = nullptr;
    QAction* About1 = nullptr;

    // ---- opening in Photoshop (MainForm_Photoshop.cpp)
    void CreatePhotoshopActions();
    QAction* PhotoshopTools = nullptr; // the tools menu's
    QAction* PhotoshopPopup = nullptr; // the file popup's

    // ---- folder tree, folder opening and rescans (MainForm_Folder.cpp)
    void CreateFolderActions();
    void FolderTree2Change();
    bool FolderTree2Changing(const QString& folder);
    void RefTimerTimer();
    QAction* Refresh1 = nullptr;

    // ---- the thumbnail pass (MainForm_Thumbnails.cpp)
    void StartThumbnailPass();
    void StopThumbnailPass();
    void ThumbnailEntryDone(int index);
    void ThumbnailPassEnded();
    void FlushPendingRepaints();
    bool NeedsThumbnailPass(const TImageCache& e, bool hadThumbnail) const;

    // ---- the file area (MainForm_FileArea.cpp)
    void CreateStyleActions();
    void ConnectFileArea();
    void RepaintFileArea();
    void RefreshTimerTimer();
    void SelectInView(int index);
    bool GridShown() const;
    void ClearFileAreaSelection();
    void DrawGrid1DrawCell(QPainter& p, int col, int row, const QRect& rect, bool selected);
    bool DrawGrid1SelectCell(int col, int row);
    void DrawGrid1Resize();
    void ListView12SelectItem(int index);
    QMenu* m_styleMenu = nullptr; // StyleMenu
    QActionGroup* m_styleGroup = nullptr;
    QAction* StyleButton = nullptr;

    // ---- the file area's mouse, keys and drag (MainForm_FileInput.cpp)
    void ConnectFileInput();
    bool FileAreaKey(QObject* watched, QEvent* e);
    bool DrawGrid1KeyPress(QKeyEvent* e);
    bool FolderTree2KeyPress(QObject* watched, QEvent* e);
    void FocusTarget(TFocusTarget target);
    TFocusPanels FocusPanels() const;
    void DrawGrid1MouseDown(QMouseEvent* e);
    void DrawGrid1MouseUp(QMouseEvent* e);
    void DrawGrid1MouseMove(QMouseEvent* e);
    void ListView12MouseDown(QMouseEvent* e);
    void ListView12MouseUp(QMouseEvent* e);
    void ListView12ColumnClick(int section);
    void ArmFileDrag(const QPoint& globalPos);
    int m_rangeAnchor = 0;
    QPoint m_pressPos;          // screen position of the last press in the file area
    bool m_dragArmed = false;   // a press on an entry may turn into a drag
    bool m_ownDragRunning = false;
    int m_popupSelector = 0;    // the grid's right press: 0 not on an entry, 1 plain, 2 Shift, 3 Ctrl

    // ---- files dropped into the open folder (MainForm_FileDrop.cpp)
    void CreateDropActions();
    bool DropFileTarget1(QObject* watched, QEvent* e);
    void DropFileTarget1Drop(QDropEvent* e);
    void DropFiles(const TClipboardFiles& files, int action);
    QMenu* m_dropMenu = nullptr; // DropMenu
    bool m_rightDrag = false;    // the drag came in with the right button held

    // ---- the file area's context menus (MainForm_FilePopup.cpp)
    void CreateFilePopupActions();
    void DrawGrid1ContextPopup(const QPoint& pos);
    void ListView1ItemContextMenu(const QPoint& pos, bool onItem, bool ctrl);
    void ShowShellContextMenu(const QPoint& pos);
    QMenu* m_filePopup = nullptr; // PopupMenu1, the file popup
    QMenu* m_backgroundPopup = nullptr; // PopupMenu4, the background popup
    QMenu* m_shellMenu = nullptr;  // ShellMenu, the desktop's commands on one file
    QMenu* m_batchMenu = nullptr;  // 一括処理 of the file popup, a copy of SelMenu
    QAction* Explore1 = nullptr;
    QAction* MarkPopupItem = nullptr;      // 選択(&T) of the file popup
    QAction* RenamePopup = nullptr; // 名前を変更(&M)
    QAction* Protect1 = nullptr;
    QAction* LosslessTurnPopup = nullptr;      // ロスレス回転実行(&F)
    QAction* MarkerEditPopup = nullptr;
    QAction* LabExportPopup = nullptr;
    QAction* ShellOpen1 = nullptr;
    QAction* ShellShow1 = nullptr;

    // ---- sorting (MainForm_Sort.cpp)
    void CreateSortActions();
    void CheckSortOrder();
    QActionGroup* m_sortGroup = nullptr;
    QAction* SortByExifItem = nullptr;

    // ---- marks (MainForm_Marks.cpp)
    void CreateMarkActions();
    QMenu* m_selMenu = nullptr;  // SelMenu
    QMenu* m_editSelMenu = nullptr; // SelMenu1 of the edit menu, a copy of SelMenu
    QAction* MarkButton = nullptr; // the picture tool bar's mark button
    QAction* CheckMark = nullptr;
    QAction* SelectAll = nullptr;
    QAction* DeSelectAll = nullptr;
    QAction* DeSelectRev = nullptr;

    // ---- histogram recounts (MainForm_Histogram.cpp)
    void CreateHistogramActions();
    void RecalcHistogram(int index, bool force);
    void HistogramCounted(std::uint64_t generation, int index, const QString& path, bool ok,
                          const THistogramBlock& block);
    void Tool_Recalc();
    void Timer1Timer();
    void DoRecalcMenu();
    void RecalcMissingHistograms(bool sayNone);
    QAction* RecountHistogramTools = nullptr;
    QAction* RecountHistogramFile = nullptr;
    QAction* RecountHistogramsBatch = nullptr;
    std::unique_ptr<THistogramRecounter> m_recounter;
    THistProgress* m_histProgress = nullptr; // HistProgress, while a batch runs
    bool m_batchRunning = false;
    bool m_recountIsSelection = false; // the running single count is of a selected region

    // ---- view toggles, the panels of the information column (MainForm_Panels.cpp)
    void CreatePanelActions();
    void ConnectInfoFrame();
    void ClearPanels();
    void FollowCurrentInPanels();
    void ShowEntryHistogram(TImageCache& e);
    void RedrawHistogram();
    bool OvPanel3Drag(QEvent* e);
    bool TInfoFrame1ElTreeKeyPress(QObject* watched, QEvent* e);
    void SetInfoWidth(int width);
    void ShowFolderPanel(bool show);
    void SetHistogramHeight(int height);
    QAction* FolderView1 = nullptr;
    QAction* InfoView1 = nullptr;
    QAction* BStatus = nullptr;
    QAction* BToolBar = nullptr;
    QAction* PictureToolBarView = nullptr;
    QAction* InfoPanelButton = nullptr;

    // ---- the picture view: opening and returning (MainForm_Picture.cpp)
    void CreatePictureActions();
    // Runs Command at once when the whole picture (or its error line) is on the picture face; else
    // it waits for it in m_shown: for the load under way, or for an open of the current entry.
    void WithPicture(std::function<void()> command);
    // While the picture face waits for a whole picture (its stand-in, or the picture before, on
    // screen), Command waits for it too (true); else false, and the caller goes on as it is.
    bool WaitForWholePicture(std::function<void()> command);
    void EnterFullScreen();
    void LeaveFullScreen();
    void StartPictureLoad(const TImageCache& e, int index);
    bool OpenAbandoned() const;
    void PictureRowsTarget(std::uint64_t generation, int index, const QImage& bitmap);
    void PictureStandIn(std::uint64_t generation, int index, const QImage& reduced, QSize size);
    QSize PictureAreaBound() const;
    void PictureProgress(std::uint64_t generation, int index, int percent);
    void PictureLoaded(std::uint64_t generation, int index, bool ok, const QImage& bitmap);
    void PictureNoted(std::uint64_t generation, int index, const TShownJpeg& shown);
    void ShowOpenedPicture(bool ok, const QImage& bitmap, const TImageCache& e);
    void SetPictureFace(bool picture);
    void EnableBrowserCommands(bool on);
    void RefreshZoomLabel();
    QAction* Open1 = nullptr;
    QAction* ReturnViewMenu = nullptr;  // 戻る(E&SC), the view menu's
    QAction* ReturnPicturePopup = nullptr; // 戻る(&E), the picture's pop-up menu's
    QAction* FullScreenAction = nullptr;
    QAction* AutoFit1 = nullptr;
    QAction* ActualSizeViewMenu = nullptr;
    QAction* Return = nullptr;
    QAction* FitView = nullptr;
    QAction* Actual = nullptr;
    QAction* FullScreen = nullptr;
    QAction* BrowserFullScreenButton = nullptr; // the browser's full-screen button
    QAction* MarkPicturePopupItem = nullptr;
    QMenu* m_picturePopup = nullptr; // PopupMenu3
    QMenu* m_pictureChannelsMenu = nullptr;  // Channels2 of the pop-up menu
    QMenu* m_pictureRegionMenu = nullptr; // ColorRegionMenu of the pop-up menu
    QMenu* m_zset = nullptr;       // ZSet

    // ---- the picture view: stepping, wheel, keys, clicks and the zoom box (MainForm_PictureInput.cpp)
    void CreatePictureInputActions();
    void ConnectPictureInput();
    void StepFile(bool next);
    void WheelAction(int action, int delta);
    void RunClickCommand(TClickCommand command);
    void ImageEn1KeyDown(QKeyEvent* e);
    void ImageEn1KeyUp(QKeyEvent* e);
    void ZoomBoxPress(int tag);
    void ZoomBoxRelease();
    void ZoomRepeatTimer();
    bool ZoomBoxHover(QObject* watched, QEvent* e);
    QAction* PreviousFileViewMenu = nullptr;
    QAction* NextFileViewMenu = nullptr;
    QAction* NextFilePicturePopup = nullptr; // 次のファイル of the picture's pop-up menu
    QAction* PreviousFilePicturePopup = nullptr; // 前のファイル of the picture's pop-up menu
    QAction* PreviousFileButton = nullptr;
    QAction* NextFileButton = nullptr;
    QWidget* m_zoomp = nullptr;
    QToolButton* m_zoomInButton = nullptr; // zoom in
    QToolButton* m_zoomOutButton = nullptr; // zoom out
    QToolButton* m_zoomb = nullptr;
    QTimer m_zoomPreviewTimer; // the zoom box's repeat (tag 1 in, 2 out) and the pending preview switch (3)
    int m_zoomPreviewTag = 0;
    bool m_returnKeyDown = false; // numeric 0 went down in the picture

    // ---- the picture view: pixel read-outs and the status menu (MainForm_Readout.cpp)
    void CreateReadoutActions();
    void StatusChoiceClick(QAction* item);
    void StatusFontRule();
    TReadoutChoice ReadoutChoice() const;
    bool StatusTextDoubleClick(QObject* watched, QEvent* e);
    QMenu* m_statPopup = nullptr; // StatPopup
    QAction* FileExifReadoutItem = nullptr;
    QAction* RgbReadoutItem = nullptr;
    QAction* LabReadoutItem = nullptr;
    QAction* LuvReadoutItem = nullptr;
    QAction* SrgbReadoutSpace = nullptr;
    QAction* AdobeRgbReadoutSpace = nullptr;
    QAction* CopyReadoutItem = nullptr;
    QToolButton* m_statImg = nullptr;

    // ---- the picture view: displays (MainForm_Displays.cpp)
    void CreateDisplayActions();
    QMenu* m_viewChannelsMenu = nullptr;        // Channels1
    QMenu* m_viewRegionMenu = nullptr; // ColorRegionMenu1
    QList<QAction*> m_displayItems;      // every item of both menus, each with its display type
    QAction* AllChannelsItem = nullptr;
    QAction* m_ycbcrWarning = nullptr;   // sRGB: YCbCr クリッピング警告

    // ---- colour management (MainForm_Colour.cpp)
    void CreateColourActions();
    QAction* ColorManagement = nullptr;
    QAction* ColourSetupAction = nullptr;
    TTransformCache m_transformCache;
    bool m_cmsRemembered = false; // the colour-managed display was on when the open began

    // ---- the batch file operations (MainForm_Batch.cpp)
    void CreateBatchActions();
    QStringList MarkedPaths();
    // Asks before Paths go to the trash, naming the file or the count; true for はい.
    bool ConfirmTrash(const QStringList& paths);
    void StartFileBatch(const TBatchRequest& request);
    void IntoFolder(const QString& folder, const TClipboardFiles& files, bool move);
    // One line in the status bar: what a command has done.
    void ShowDoneLine(const QString& text);
    void SayNothingMarked(bool markedButNone = false);
    void FileBatchFinished(const TBatchRequest& request, const TBatchReport& report);
    void ReportFileBatch(const TBatchRequest& request, const TBatchReport& report);
    void CurrentFileDeleted(const QString& path);
    std::unique_ptr<TFileBatchRunner> m_batch;
    QString m_deletingCurrent; // the current file that the running batch deletes by itself
    QPointer<QProgressDialog> m_batchProgress; // deletes itself when closed (Escape, the close box)
    QAction* SelCopy = nullptr;
    QAction* SelMove = nullptr;
    QAction* SelDelete = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Paste1 = nullptr;

    // ---- file commands acting at once (MainForm_Files.cpp)
    void CreateFileCommandActions();
    bool InputFileName(const QString& caption, const QString& prompt, QString& name);
    QStringList CommandFiles();
    QAction* Tool_Rename1 = nullptr;
    QAction* SetProtect1 = nullptr;
    QAction* UnsetProtect1 = nullptr;
    QAction* CopyToClipboardAction = nullptr;
    QAction* Cut1 = nullptr;
    QAction* CopyFilesAction = nullptr;
    QAction* CopyAsFilename1 = nullptr;
    QAction* CopyFolderNameAction = nullptr;
    QAction* Tool_NewFolder1 = nullptr;
    QAction* Tool_GOUP1 = nullptr;
    QAction* NewFolderButton = nullptr; // the tool bar's
    QAction* UpButton = nullptr;

    // ---- the camera-media import (MainForm_Import.cpp)
    void CreateImportActions();
    void ShowImportWindow(const std::function<void(TCopyFiles&)>& prepare);
    void OpenMediaFolder(const QString& folder);
    std::unique_ptr<TMediaWatch> m_mediaWatch;
    TCopyFiles* m_copyFiles = nullptr; // the import window while it is shown
    bool m_mediaAsking = false;        // the watch's question is open
    bool m_importPending = false;      // the watch is about to open the import window
    QMenu* m_importMenu = nullptr;     // N19
    QAction* ImportToStandardFolder = nullptr;
    QAction* ImportToCurrentFolder = nullptr;
    QAction* ImportFromCurrentFolder = nullptr;
    QAction* CopyDefButton = nullptr;
    QAction* ImportSetupAction = nullptr;
    QAction* Tool_DCF1 = nullptr;

    // ---- the JPEG marker editor (MainForm_Markers.cpp)
    void CreateMarkerActions();
    void PrepareMarkerDialog(TEditMakerDialog& d);
    bool RunMarkerDialog(TEditMakerDialog& d, const QString& subject);
    TFileStep RewriteMarkersOf(const QString& path, const TEditMakerDialog& d);
    QAction* MarkerEditButton = nullptr;
    QAction* MarkerEditBatch = nullptr;
    int m_markerPage = 0; // the dialog's page shown last

    // ---- lossless turns (MainForm_Lossless.cpp)
    void CreateLosslessActions();
    bool ConfirmReplace(bool ask, const QString& caption, const QString& what, const QString& note = {});
    bool ConfirmTurn(const TLossLessDialog& dialog, const QString& what, const QString& dropped);
    void ShowTurnedFile(const QString& path);
    QAction* LosslessTurnButton = nullptr;
    QAction* SelLossless = nullptr;

    // ---- trimming and selections (MainForm_Trimming.cpp)
    void CreateTrimmingActions();
    void ConnectTrimming();
    bool CurrentIsJpeg();
    void TrimBySize(int code);
    void ShowNoiseStatistics();
    bool NoiseWindowFollows(QObject* watched, QEvent* e);
    void NoteShownPicture(const TImageCache& e);
    TSelGrid SelectionGrid();
    TShownJpeg m_shownJpeg; // the file the picture view shows, as it was when its load began
    QAction* TrimSW = nullptr;
    QAction* LosslessTrimButton = nullptr;
    QAction* NoiseInfoAction = nullptr;
    TISONoiseWindow* m_noiseWindow = nullptr; // ISONoiseWindow

    // ---- processing the shown picture (MainForm_Process.cpp)
    void CreateProcessActions();
    bool ProcessPrologue(std::function<void()> again);
    void StartProcessing(const QString& label, std::function<bool(QImage&, const TProcessControl&)> work,
                         std::function<void()> applied);
    void ProcessProgress(std::uint64_t generation, int percent);
    void ProcessFinished(std::uint64_t generation, bool ok, const QImage& result);
    void ProcessingAfterOpen();
    void ProcessingAfterTurn();
    QAction* AdjustPictureAction = nullptr;
    QAction* AspectTrimAction = nullptr;
    QAction* NoiseReduction = nullptr;
    QAction* ResizeAction = nullptr;
    QAction* SaveChannelAction = nullptr;
    QAction* CopyAsImageAction = nullptr;
    TPictureProcessor* m_processor = nullptr;
    QString m_darkFrameName;          // the last dark frame, for this run only
    TKeptSaveOptions m_saveOptions;   // the options of the last save of the shown picture, offered again
    qint64 m_processFrom = 0;         // cacheKey of the picture the running step works on
    std::function<void()> m_processApplied; // the running step's bookkeeping once its result shows
    // The part of the opened (turned) picture the shown one is (null: all of it), while only crops
    // have changed it; the colour adjustment then reads the file's YCbCr samples for that part.
    QRect m_openCrop;
    bool m_onlyCropped = true;

    // ---- the image-information CSV and the L*a*b* export (MainForm_Export.cpp)
    void CreateExportActions();
    void StartLabExport(const TLabExportRequest& request);
    void LabExportQuestion(const TLabQuestion& question);
    void LabExportFinished(const TLabExportRequest& request, const TLabExportReport& report);
    std::unique_ptr<TLabExporter> m_labExport;
    QAction* CSVC1 = nullptr;
    QAction* LabExportBatch = nullptr;

    // ---- turning and flipping (MainForm_Turn.cpp)
    void CreateTurnActions();
    void UpdateTurnButtons(const TImageCache& e);
    QAction* TurnRightAction = nullptr;
    QAction* TurnLeftAction = nullptr;
    QAction* RLeft = nullptr;
    QAction* RRight = nullptr;
    QAction* BrowserTurnLeftButton = nullptr; // the browser's "左回転" (its name is the Part's)
    QAction* BrowserTurnRightButton = nullptr;  // the browser's "右回転" with the turn menu
    QAction* FlipButton = nullptr;
    QAction* ReverseButton = nullptr;
    QMenu* m_turnMenu = nullptr;             // N66: 回転 of the view menu
    QMenu* m_rolatePopupMenu = nullptr; // RolatePopupMenu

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
    bool m_infoShownInBrowser = true;
    int m_rescans = 0;
    TViewerSettings m_settings;

    // Thumbnail passes over the list: the running one and those still ending (joined before the list goes).
    std::unique_ptr<TThumbnailPasses> m_passes;
    std::vector<int> m_pendingRepaints;
    qint64 m_lastFlush = 0;

    std::unique_ptr<TfisFileNotification> m_notify;
    QTimer m_refTimer;     // one second after the last change notice (three after the first at most)
    TRefreshPacing m_refreshPacing;
    QElapsedTimer m_steadyClock;
    QTimer m_refreshTimer; // 150 ms deferred repaints
    QTimer m_histogramTimer;       // full-picture histogram, 2 s one-shot
    QTimer m_mediaTimer;   // removable-media scan, 3 s

    // The widget skeleton.
    QSplitter* m_split = nullptr;
    QWidget* m_folderPanel = nullptr;
    TOvPanel* m_folderCaption = nullptr;
    TFolderTree* m_folderTree = nullptr;
    QStackedWidget* m_pages = nullptr; // browser or picture
    QWidget* m_mainWindowPage = nullptr;
    QWidget* m_fileArea = nullptr; // file area
    TFileListView* m_listView = nullptr;
    TResizeDrawGrid* m_grid = nullptr;
    bool m_markDrawMode = false;  // every marked cell is drawn as current
    QImage m_cellBitmap;          // each cell is composed here, then copied to the grid
    TCellImageCache m_cellImages; // thumbnails scaled for their cells
    TFileListModel* m_listModel = nullptr;
    QWidget* m_infoPanel = nullptr;
    QSplitter* m_infoSplit = nullptr;
    TOvPanel* m_histogramCaption = nullptr;
    THistogramFrame* m_histogramFrame = nullptr; // THistogramFrame1
    TOvPanel* m_infoCaption = nullptr;
    TInfoFrame* m_infoFrame = nullptr; // TInfoFrame1
    TStatusText* m_statusBarIn = nullptr;
    QString m_statusHint; // StatusBarIn.Hint: the file and Exif text of the current entry
    TTaskArea* m_task = nullptr;
    QToolBar* m_pictTool = nullptr;

    // The picture view's state.
    TPicturePage* m_picturePage = nullptr;
    TPictureLoader* m_loader = nullptr;
    TShownPicture m_shown; // the picture being opened and shown
    bool m_openFromCommand = false;
    bool m_forceNoAuto = false;   // the next open keeps the zoom (numeric 7 and 9)
    bool m_imageEdited = false;
    bool m_wasMaximized = false;
    bool m_ovDragging = false; // the information caption is being dragged
    QPoint m_ovDragStart;
    int m_ovDragWidth = 0;
    int m_ovDragHeight = 0;
    bool m_statusBarWasShown = true;
    int m_browseInfoWidth = 0;
    int m_browseSplitHeight = 0;
    bool m_folderShownInBrowser = true;
    QRect m_placementBeforeFullScreen;
    bool m_flatMenus = true;
};
