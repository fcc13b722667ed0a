#pragma once
// The histogram and colour-distribution panel of the information column: a tool bar over an image
// that shows the RGB or HSV histograms of the current entry, its CIE a*b* or u'v' chart, or a
// rotatable 3-D L*a*b* point cloud. The main window hands it the histogram block and the file name
// and asks it to redraw; the panel keeps its view settings in the settings key Histogram\DockBar and
// tells the main window (WM_HISTOGRAMCHANGED) when they change, so the grid's histogram strips,
// drawn through DrawHistogramCanvas, follow.
//
// Charts and the cloud decode the picture file on a worker; the result comes back as a queued call
// and is dropped when the panel has moved on (newer request, other file or mode) in the meantime.
#include "colour/Histogram.h"
#include "colour/HistogramExport.h"
#include "colour/HistogramGraph.h"
#include "colour/LabCloud.h"
#include "picture/PictureSave.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QProgressBar;
class TTaskArea;
class QToolButton;

// The panel image: shows the panel bitmap's colours over black (its alpha is ignored) and hands
// mouse and resize events to the frame.
class THistImage : public QWidget {
public:
    explicit THistImage(QWidget* parent = nullptr);
    const QImage* Bitmap = nullptr;
    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnDblClick;
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
};

class THistogramFrame : public QWidget {
    Q_OBJECT
public:
    // Indices of the channel states, named as their settings values.
    enum TChannel : int { chRGB_R, chRGB_G, chRGB_B, chRGB_V, chHSV_S, chHSV_V, chHSV_H, chLab_normal, chLab_direct };

    explicit THistogramFrame(QWidget* parent = nullptr);
    ~THistogramFrame() override; // stops and joins any chart worker

    // Who gets WM_HISTOGRAMCHANGED, and the main window's task area (label and gauge); any may be null.
    void SetMainWindow(QObject* w);
    void SetTaskArea(TTaskArea* task);
    std::function<void()> OnRecalc; // the image's double-click and "実画像から再計算(&R)"

    // The exports' questions; by default dialogs, tests answer them. AskImageFile gets the proposed
    // name and filter (1..5) and returns the chosen name (empty: cancelled); AskCsvFile likewise
    // with the proposed name; AskReplace is asked before an existing file is replaced; AskSize shows
    // the size dialog with Width and Height and returns false when cancelled; ShowError tells a
    // failure, or that a file written is not yet safely on the disk.
    std::function<QString(const QString& proposed, int filter)> AskImageFile;
    std::function<QString(const QString& proposed)> AskCsvFile;
    std::function<bool(const QString& path)> AskReplace;
    std::function<bool(int& width, int& height)> AskSize;
    // The save-options dialog for Picture saved as Path, editing Options; false when cancelled.
    std::function<bool(const QImage& picture, const QString& path, TSaveOptions& options)> AskSaveOptions;
    std::function<void(const QString& message)> ShowError;

    void LoadPanelSettings();
    void RegSave();
    void ClearHistogram();
    void RedrawPanel();
    // The grid cells' histogram strip with the panel's current settings (Data null: no cached block).
    void DrawHistogramCanvas(QPainter& canvas, const QRect& r, const THistogramData* data);
    void SetPanelMode(int m);

    THistogramData m_histData;
    QString m_fileName;
    bool m_fromImage = false;
    int m_drawFlag = 0;
    bool m_resizeLock = false;
    THistogramView m_view;
    std::uint8_t m_colorSpace = 0;

    // Handlers of the tool bar, the menus and the image.
    void ToolButton1MouseUp(Qt::KeyboardModifiers shift);
    void ToolButton2MouseUp(Qt::KeyboardModifiers shift);
    void ToolButton3MouseUp(Qt::KeyboardModifiers shift);
    void ToolButton4MouseUp(Qt::KeyboardModifiers shift);
    void Action_ColorExecute();
    void ChangeModeClick(int tag);
    void ToolButton8Click();
    void UpdatePanelControls();
    void Action_ModeExecute();
    void SmoothExecute(int drawType);
    void ToolButton7Click();
    void OneViewClick();
    void MultiViewClick();
    void MultiView2Click();
    void LinesClick();
    void N7Click();
    void ColorTgleClick();
    void ColorChange(int tag);
    void FrameResize();
    void DrawColorChart(int kind); // 0 a*b* chart, 1 u'v' chart, 2 cloud
    void DoProgress(int a, int value);
    void Image321MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Image321MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);

    // Exports of the pop-up menu. Each first has the picture recounted when the block shown came
    // from the thumbnail (RGB and HSV modes) and runs once the count has arrived.
    void CopyClick();
    void N1Click();
    void SizeCopyClick(bool save); // "サイズを指定してコピー" (false) or "サイズを指定して保存" (true)
    void CSVD1Click(THistogramCsvLayout layout);
    // The panel's drawing at Size: histograms (modes 0 and 1) or the chart of the file decoded again
    // (modes 2 and 3); a cleared bitmap when there is no file (or in mode 4).
    QImage RenderPanelToImage(const QSize& size);
    // Asks for a picture file name and saves Bitmap there (24-bit, 72 dpi); false when cancelled,
    // declined or failed (the failure told through ShowError).
    bool SaveViewAsImage(const QImage& bitmap);
    // Writes Data as Path through the safe file layer, asking before an existing file is replaced;
    // false when declined or failed (told through ShowError).
    bool WriteExportFile(const QString& path, const QByteArray& data);
    // The save dialog's proposal for the last image file name: the filter (1..5, 0 none) and the
    // file name "*" + lower-cased extension (empty for an unknown extension).
    static int ImageFilterFor(const QString& lastFilename, QString* fileName);
    bool ExportPending() const { return bool(m_pendingExport); }

    // For the main window and the tests.
    const QImage& PanelBitmap() const { return m_bitmap; }
    std::uint8_t ChannelState(int channel) const { return m_channels[channel]; }
    int Style() const { return m_style; } // 0 combined, 1 rows, 2 columns
    const TLabCloud& Cloud() const { return m_cloud; }
    int CloudBuilds() const { return m_cloudBuilds; }
    int CustomWidth() const { return m_customWidth; }
    int CustomHeight() const { return m_customHeight; }
    QString LastFilename() const { return m_lastFilename; }
    bool ChartBusy() const { return m_chartBusy; }
    QAction* MenuAction(const QString& name) const;
    QToolButton* ToolButton(const QString& name) const;
    THistImage* HistImage() const { return m_histImage; }
    QMenu* PopupMenu() const { return m_popup; }

signals:
    // A chart or cloud request has ended: drawn, or failed and dropped.
    void ChartDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TChartJob;
    void BuildControls();
    void BuildMenus();
    void LoadImages();
    QIcon Image(int index) const;
    THistogramLayout Layout() const;
    void Post();
    QToolButton* ChannelButton(int k) const; // 1..4
    void ChannelMouseUp(int k, Qt::KeyboardModifiers shift);
    void SetStyle(int style);
    void DrawCloud();
    void CancelChart();
    void ClearTaskArea();
    void ChartProgress(int generation, int maximum, int value);
    void ChartFinished(const std::shared_ptr<TChartJob>& job);
    static void RunChartJob(THistogramFrame* frame, const std::shared_ptr<TChartJob>& job);
    void RunExport(std::function<void()> action);
    // Tells the user Message: a failure, or the note on an export written but not yet safely on the disk.
    void Tell(const QString& message);

    QToolButton* m_tb[5] = {}; // ToolButton1..ToolButton4 at 1..4
    QToolButton* m_tb6 = nullptr;
    QToolButton* m_tb7 = nullptr;
    QToolButton* m_tb8 = nullptr;
    QToolButton* m_colorTgle = nullptr;
    QFrame* m_sep1 = nullptr; // before ToolButton6
    QFrame* m_sep2 = nullptr; // before ToolButton8
    THistImage* m_histImage = nullptr;
    QMenu* m_popup = nullptr;
    QMenu* m_modeMenu = nullptr;
    QAction* m_modeItems[5] = {};
    QAction* m_typeItems[3] = {}; // ライン, スムース, ドット by draw type
    QAction* m_lines = nullptr;
    QAction* m_n7 = nullptr;
    QAction* m_layoutItems[3] = {}; // 複合表示, 複数行表示, 複数列表示
    QAction* m_colourItems[4] = {};
    QAction* m_sizeCopy = nullptr;
    QAction* m_sizeSave = nullptr;
    QAction* m_csv = nullptr;
    std::vector<QIcon> m_images;
    Qt::KeyboardModifiers m_releaseModifiers = Qt::NoModifier;

    QPointer<QObject> m_mainWindow;
    QPointer<TTaskArea> m_task;

    std::uint8_t m_channels[9] = {1, 1, 1, 0, 0, 0, 1, 0, 0};
    int m_style = 0;
    int m_customWidth = 300;
    int m_customHeight = 150;
    QString m_lastFilename;
    TKeptSaveOptions m_saveOptions; // the choices of the last picture save, offered again
    QImage m_bitmap; // Format_ARGB32, the size of HistImage
    QSize m_lastSize;
    bool m_resizeEnabled = false;

    TLabCloud m_cloud;
    int m_cloudBuilds = 0;
    int m_dragX0 = 0, m_dragY0 = 0, m_alpha0 = 0, m_beta0 = 0;
    bool m_dragging = false;

    std::function<void()> m_pendingExport; // waits for the recount of m_pendingFile
    QString m_pendingFile;

    std::shared_ptr<TChartJob> m_job; // the request in flight, if any
    int m_chartGeneration = 0;
    bool m_chartBusy = false;
    QThreadPool m_pool; // declared last: its destructor runs first and waits for the workers
};
