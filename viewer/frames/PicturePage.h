#pragma once
// The picture page of the main window: the picture control with its error line and thumbnail
// preview, the picture tool bar on top (floating over the picture in full screen), and the state of
// the analysis displays (the kept unchanged picture and the clipping blink). The main window drives
// it; the page knows the file list only through what the window hands it.
#include "viewer/core/ChannelDisplay.h"
#include "viewer/core/ShownPicture.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QSlider;
class QToolBar;
class TPictureView;

class TPicturePage : public QWidget {
    Q_OBJECT
public:
    explicit TPicturePage(QWidget* parent = nullptr);

    TPictureView* View() const { return m_view; }
    // The trimming bar under the tool bar: its title, the aspect button with its drop-down, the save
    // button and the close button. Hidden until trimming starts.
    QWidget* TrimBar() const { return m_trimBar; }
    QToolButton* SizeButton() const { return m_sizeButton; }
    QPushButton* SaveButton() const { return m_saveButton; }   // ElGraphicButton1
    QToolButton* CloseButton() const { return m_closeButton; } // SpeedButton5
    QToolBar* PictTool() const { return m_pictTool; }
    QSlider* FileTrack() const { return m_fileTrack; }

    // The error line over the picture ("！name は読み込めません").
    void ShowError(const QString& caption);
    void HideError();
    bool ErrorShown() const;
    QString ErrorText() const;

    // The thumbnail preview of the file track bar; Tag is the previewed index (-1 after a selection).
    void ShowPreview(const QImage& thumbnail, const QString& name);
    void HidePreview();
    bool PreviewShown() const;
    QString PreviewName() const;
    int PreviewTag = -1;
    void SetPreviewTop(int top);

    // The pointer over the picture: a magnifier with a plus (a click zooms in) or, while Shift is
    // held, with a minus.
    void SetZoomCursor(bool zoomOut);

    // Full screen: the tool bar floats over the picture and shows near the top edge only.
    void SetFullScreen(bool on);
    bool FullScreen() const { return m_fullScreen; }
    void ShowFloatingTool(bool show);

    // Fits the whole picture in the view; while nobody zooms, a new size of the view fits it again.
    void FitView();
    bool Fitted() const;

    // Rows of a picture still being read: shown as they arrive, in the geometry of the whole picture.
    void ShowRows(const QImage& bitmap, int rows);
    // A reduced decode of a picture of Size still being read, shown in its place (TPictureView::SetStandIn).
    void ShowStandIn(const QImage& reduced, QSize size);
    // The whole picture, or the background alone for an unreadable one.
    void ShowPicture(const QImage& bitmap);
    void ShowBlank();

    // Indexes of the entries whose pictures (or rows of them) reached the view since the last clear.
    const std::vector<int>& ShownIndexes() const { return m_shownIndexes; }
    void ClearShownIndexes() { m_shownIndexes.clear(); }
    // The picture being opened and shown (owned by the window): the next ShowRows, ShowStandIn or
    // ShowPicture belongs to its entry.
    void SetShownPicture(const TShownPicture* shown) { m_shown = shown; }
    int RowsShown() const { return m_rowsShown; } // ShowRows calls so far

    // The analysis displays: the unchanged picture kept by the first display after an open, and the blink.
    QImage m_sourceImage;
    TClippingBlink m_blink;
    QTimer BlinkTimer; // blink ticks, 400 ms
    // Stops the blink and forgets the kept picture (a new picture or a turn).
    void ResetDisplays();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceOverlays();
    void NoteShown(); // the shown picture's entry has reached the view

    TPictureView* m_view = nullptr;
    QToolBar* m_pictTool = nullptr;
    QSlider* m_fileTrack = nullptr;
    QWidget* m_trimBar = nullptr;
    QToolButton* m_sizeButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QLabel* m_errPanel = nullptr;
    QWidget* m_previewPanel = nullptr;
    QLabel* m_previewImage = nullptr;
    QLabel* m_previewName = nullptr;
    int m_previewTop = -1;
    double m_fitZoom = -1; // the zoom FitView chose, while it holds
    bool m_fullScreen = false;
    const TShownPicture* m_shown = nullptr;
    std::vector<int> m_shownIndexes;
    int m_rowsShown = 0;
};
