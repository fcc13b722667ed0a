#pragma once
// The encoding options of a picture about to be saved, one page a format (JPEG, TIFF, BMP, PCX,
// PNG), with a preview of the result and the size of the file it makes. The pages shown come from
// a format mask (picture/PictureSave.h); the options are edited in a working copy and written back
// to the caller's options, for the active page only, by OK. The dialog shows at once: the preview
// and the size are made on a worker (TSavePreviewer) while it is open, a change of the options
// starts them anew, and closing the dialog stops the worker and waits for it.
#include "picture/PictureSave.h"
#include "viewer/frames/SavePreviewer.h"

#include <QColor>
#include <QDialog>
#include <QImage>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TPictureView;

class TfIOPreviews : public QDialog {
    Q_OBJECT
public:
    // Options is edited in place by OK and must outlive the dialog.
    TfIOPreviews(const QImage& picture, int formatMask, TSaveOptions& options, QWidget* parent = nullptr);
    ~TfIOPreviews() override;

    // The format mask with bit 2 resolved by Current; 0 when no page is shown.
    static int ResolveMask(int mask, TPictureFormat current);
    // "<n> バイト": the size of the picture before encoding, rows padded to 32 bits.
    static QString SizeBeforeEncoding(const QImage& picture);

    TPictureFormat ActiveFormat() const;
    // Shows the page of Format (which must be visible), re-reading its options.
    void ShowPage(TPictureFormat format);
    void MakePreview(); // Button3: starts the preview on the worker
    // A preview is being made (the size shows "計算中…").
    bool PreviewBusy() const;
    TSavePreviewer* Previewer() const { return m_previewer; }
    // The working copy as the controls show it.
    const TSaveOptions& Working() const { return m_work; }

    // Picks the PNG background colour; by default the colour dialog.
    std::function<QColor(const QColor& current)> PickColour;

    QTabWidget* Pages;
    QLineEdit* Edit22;        // JPEG quality
    QSlider* TrackBar1;
    QComboBox* ComboBox1;     // DCT method
    QCheckBox* CheckBox2;     // optimal Huffman
    QSpinBox* Edit23;         // smoothing
    QCheckBox* CheckBox3;     // progressive
    QComboBox* ComboBox2;     // TIFF compression (item data: the compression code)
    QSpinBox* Edit1;          // TIFF image index
    QComboBox* ComboBox3;     // TIFF photometric interpretation
    QComboBox* ComboBox4;     // TIFF colours
    QLineEdit* Edit5;         // TIFF description
    QComboBox* ComboBox6;     // BMP compression
    QComboBox* ComboBox7;     // BMP colours
    QComboBox* ComboBox8;     // PCX compression
    QComboBox* ComboBox9;     // PCX colours
    QComboBox* ComboBox10;    // PNG colours
    QPushButton* Panel1;      // PNG background colour
    QComboBox* ComboBox11;    // PNG filter
    QCheckBox* CheckBox6;     // PNG interlaced
    QComboBox* ComboBox12;    // PNG compression level
    QPushButton* Button1;     // OK
    QPushButton* Button2;     // cancel
    QPushButton* Button3;     // preview
    QToolButton* LockPreviewButton; // lock preview
    QLabel* OriginalSize;
    QLabel* CompressedSize;
    TPictureView* SourceView;   // source
    TPictureView* ResultView;   // result
    QProgressBar* ProgressBar1;

    void done(int result) override; // the preview's worker stops with the dialog

protected:
    void showEvent(QShowEvent* event) override; // FormActivate

private:
    void ReadPage(TPictureFormat format);  // parameters -> working copy -> controls
    void WritePage(TPictureFormat format); // working copy -> parameters
    void Changed();                        // a control of the active page changed
    void TiffRules();                      // the TIFF page's choices that depend on each other
    void ShowBackground(const QColor& colour); // the PNG background's swatch on its button
    void ControlsToWork();
    void OkClick();
    void PreviewFinished(std::uint64_t generation, const TSavePreview& preview);

    QImage m_source;
    TSaveOptions& FParams;
    TSaveOptions m_work;
    int m_mask = 0;
    bool m_loading = false;
    bool m_activated = false;
    TSavePreviewer* m_previewer = nullptr;
    std::uint64_t m_previewGeneration = 0;
};

// Opens the options dialog for saving Picture as Path (the page of its extension; an unknown one
// takes "jpg"). True when the user pressed OK (Options then holds the choices), false on cancel.
bool AskSaveOptions(QWidget* parent, const QImage& picture, const QString& path, TSaveOptions& options);
