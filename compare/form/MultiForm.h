#pragma once
// The compare window: up to nine panes of pictures kept in step.
#include "compare/core/ComparisonFile.h"
#include "compare/core/MultiCommandLine.h"
#include "compare/core/PaneLayouts.h"
#include "compare/core/SharedView.h"
#include "compare/core/ShotInfo.h"
#include "compare/frames/FileDropTarget.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSlider;
class QToolBar;
class TComparePane;
class THandOverReceiver;
class TLatestJobWorker;
class TPictureLoader;
class TPrintDIalog;
class TViewSynchronizer;
struct THandOverFrame;

class TMultiForm : public QMainWindow {
    Q_OBJECT
public:
    // The information bar of a pane whose picture could not be read.
    static QString UnreadableText();

    explicit TMultiForm(QWidget* parent = nullptr);
    ~TMultiForm() override;

    // Fills the panes from the command line (ParseMultiCommandLine).
    void ApplyCommandLine(const TMultiCommandLine& commandLine);
    // Starts taking hand-overs at Path; false (ErrorText tells) when it cannot listen.
    bool ListenForHandOver(const QString& path);
    QString HandOverError() const;
    // One hand-over frame: a picture for the first empty pane or a command.
    void HandOver(const THandOverFrame& frame);

    // Loads the file into pane k (0..8) on the pane's workers; the title shows its name at once and
    // the camera when the file's metadata has been read, the picture and the information bar when
    // both it and the metadata are in.
    void LoadPaneImage(int k, const QString& fileName);
    // The empty picture in pane k, its bars and path emptied.
    void ClearPane(int k);
    // The pop-up item "クリア(&C)" of pane k: the pane cleared.
    void C1Click(int k);
    // Files dropped onto pane k's view: the window comes forward, and a single file loads into the pane.
    void DropFileTarget1Drop(int k, const TFileDropTarget::TDroppedFiles& dropped);
    // Every pane cleared, offsets dropped, centre and zoom back to their start.
    void NewComparison();
    // Selects a layout as a click on its button does; panes it leaves out are cleared.
    void SelectLayout(int layout);
    // "次へ→" and "←前へ": every pane to the next or previous file of its own folder.
    void Button2Click();
    void Button1Click();

    // Pane k's offsets remembered for each position of its folder listing (0..kSavedPositions - 1).
    static constexpr int kSavedPositions = kSavedOffsetPositions;
    QPoint SavedOffset(int k, int position) const;
    void SetSavedOffset(int k, int position, const QPoint& offset);
    void ClearSavedOffsets();

    // "表示する" of "色情報": the colour read-out bar shown or hidden; "sRGB" and "AdobeRGB" choose the
    // space its L*a*b* and L*u'v' values are worked out in.
    void N3Click();
    void sRGB1Click();
    void AdobeRGB1Click();
    // The pointer is over picture pixel (X, Y) of pane k: the bar reads it out.
    void I1MouseMove(int k, int x, int y);
    bool ColourBarShown() const;
    // The bar's texts, caption first, joined by spaces.
    QString ColourBarText() const;

    // "開く(&O)..." and "名前をつけて保存(&A)...": a comparison file chosen in a dialog.
    void Open1Click();
    void SaveAs1Click();
    // Opens the comparison file at Path: the pictures it names, its zoom, centre, offsets and comment.
    // A file that cannot be read is reported and leaves the comparison on screen as it is.
    bool OpenComparison(const QString& path);
    // Writes the comparison to Path (an existing file is updated in place); a failure is reported,
    // and so is a file written but not yet safely on the disk.
    bool SaveComparison(const QString& path);
    // The comment memo is shown, (lines + 1) lines high, exactly while it holds text.
    void MookMemoChange();
    // The base folder that relative comparison-file entries are joined to.
    void SetBaseFolder(const QString& folder) { m_baseFolder = folder; }
    QString BaseFolder() const { return m_baseFolder; }
    // Tells the user something went wrong; a warning box unless replaced (tests).
    std::function<void(const QString&)> Report;

    // "印刷画像の生成(&P)": the comparison-sheet window, modal.
    void P91Click();
    // The sheet window, made when it is first wanted.
    TPrintDIalog* PrintDIalog();

    QMenu* FileMenu = nullptr;
    QAction* MakeSheetAction = nullptr;
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* FilePrintSlot = nullptr; // the separator before "終了(&X)"
    QPlainTextEdit* MookMemo = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ShowColourBarAction = nullptr;
    QAction* sRGB1 = nullptr;
    QAction* AdobeRGB1 = nullptr;
    QAction* PreviousAction = nullptr;
    QAction* NextAction = nullptr;

    int Layout() const { return m_layout; }
    QString PanePath(int k) const { return m_paths.at(static_cast<size_t>(k)); }
    TComparePane* Pane(int k) const { return m_panes.at(static_cast<size_t>(k)); }
    // True while pane k's picture or its shot information is being read.
    bool PaneLoading(int k) const;
    QMenu* PaneMenu(int k) const { return m_paneMenus.at(static_cast<size_t>(k)); }
    TFileDropTarget* DropTarget(int k) const { return m_dropTargets.at(static_cast<size_t>(k)); }
    QWidget* MainPanel() const { return m_mainPanel; }
    QSlider* ZoomTrackBar() const { return m_trackBar; }
    QLabel* ZoomText() const { return m_zoomText; }
    QAbstractButton* LayoutButton(int layout) const;
    QAbstractButton* FitButton() const { return m_fitButton; }
    TViewSynchronizer* Synchronizer() const { return m_sync; }

signals:
    // Pane k's picture has been read (Ok) or could not be read, and its shot information is in.
    void PaneLoaded(int k, bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateToolBar();
    void CreateMainPanel();
    void CreateBottomStrip();
    void CreateStepActions(QBoxLayout* strip);
    void CreateFileActions();
    void CreateSheetActions();
    void CreateColourActions();
    void ReadColourSettings();
    void WriteColourSettings();
    void SwapSavedOffset(int k, int from, int to);
    // A keypad stepping key pressed in one of the window's widgets: the step is taken and the key
    // goes no further.
    bool StepKey(QObject* watched, QEvent* event);
    void PlacePanes();
    void PaneFinished(int k, std::uint64_t generation, bool ok, const QImage& bitmap);
    // Pane k's shot information, read on its worker for the file the pane now shows.
    void StartShotInfo(int k, const QString& fileName);
    void ShotInfoRead(int k, const TShotInfo& info);
    // Once both the picture and the shot information of pane k are in: its information bar, and
    // PaneLoaded.
    void PaneSettled(int k);
    void ApplyCurrentZoom();
    void ZoomPositionChosen(int position);
    void TrackBarMoved(int position);
    void FitClicked();

    std::array<TComparePane*, kPaneCount> m_panes{};
    std::array<TPictureLoader*, kPaneCount> m_loaders{};
    std::array<std::uint64_t, kPaneCount> m_generations{};
    std::array<bool, kPaneCount> m_loading{}; // a request of m_generations is running
    std::array<TFileDropTarget*, kPaneCount> m_dropTargets{};
    std::array<QMenu*, kPaneCount> m_paneMenus{};
    std::array<QString, kPaneCount> m_paths;
    std::array<TShotInfo, kPaneCount> m_shotInfos;
    // Each pane's worker that reads its file's metadata for the shot information (a whole Exif
    // record, which a hostile file can make costly), and whether that is still to come.
    std::array<std::unique_ptr<TLatestJobWorker>, kPaneCount> m_shotWorkers;
    std::array<bool, kPaneCount> m_shotPending{};
    std::array<bool, kPaneCount> m_pictureRead{}; // the last request's picture came in whole
    QString m_baseFolder;
    TPrintDIalog* m_printDialog = nullptr;
    // Offsets are remembered only for positions below this one.
    static constexpr int kStepMemory = 500;
    std::array<std::array<QPoint, kSavedPositions>, kPaneCount> m_savedOffsets{};
    int m_layout = kStartLayout;
    QToolBar* m_toolBar = nullptr;
    QButtonGroup* m_layoutButtons = nullptr;
    QWidget* m_mainPanel = nullptr;
    QAbstractButton* m_fitButton = nullptr;
    QSlider* m_trackBar = nullptr;
    QProgressBar* m_gauge = nullptr;
    QLabel* m_zoomText = nullptr;
    TViewSynchronizer* m_sync = nullptr;
    QWidget* m_colourBar = nullptr;
    QLabel* m_colourCaption = nullptr;
    std::array<QLabel*, 9> m_colourValues{};
    QLabel* m_colourSpace = nullptr;
    THandOverReceiver* m_receiver = nullptr;
};
