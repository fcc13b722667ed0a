#pragma once
// The sheet window "比較画像の生成": the settings of a comparison sheet (output folder, file-name
// prefix, row limit, page format, the columns charted in Adobe RGB, the clipping view's
// brightness), the run started from it with its log, progress and a stop button, and the preview of
// each page as it is written. The run works on the compare window's pane paths as the caller gives
// them when it starts and never touches the compare window. The output folder is kept in the
// settings key \SOFTWARE\TOVAN\MIVELA, value "folder", which the charting program shares.
#include "compare/core/PaneLayouts.h" // kPaneCount
#include "compare/frames/SheetRunner.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class TPictureView;

class TPrintDIalog : public QDialog {
    Q_OBJECT
public:
    // The compare window's nine pane paths ("" for an empty pane), asked for when a run starts.
    using TPanePaths = std::function<std::array<QString, kPaneCount>()>;

    explicit TPrintDIalog(TPanePaths panePaths, QWidget* parent = nullptr);
    ~TPrintDIalog() override; // stops and joins a run

    void FormCreate();   // the output folder from the settings
    void FormClose();    // the output folder into the settings
    void Button1Click(); // "参照...": the folder picker
    void Button2Click(); // "処理開始": the run
    void StopClick();    // "中止"
    void LogLine(const QString& text);

    // The run the window's settings and the panes ask for now.
    TSheetRequest Request() const;
    TSheetRunner* Runner() const { return m_runner; }

    QLabel* Label1;
    QLineEdit* Folder;
    QPushButton* Button1;
    QLabel* Label2;
    QLineEdit* FileHeader;
    QLabel* Label3;
    QSpinBox* ElSpinEdit1;
    QGroupBox* RadioGroup1;
    std::array<QRadioButton*, 2> FormatButtons{};
    QLabel* Label4;
    QListWidget* CheckListBox1;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QSlider* TrackBar1;
    QPushButton* Button2;
    QPushButton* StopButton;
    QProgressBar* Gauge;
    QPlainTextEdit* MemoText;
    TPictureView* PreviewView;

    // The question before a page replaces an existing file, and the report of a run that failed
    // (or of settings that cannot run); message boxes unless tests replace them.
    std::function<TSheetReplace(const QString& path)> AskReplace;
    std::function<void(const QString& text)> ShowError;

signals:
    // The run ended (after the window has shown its end).
    void RunFinished(const TSheetReport& report);

protected:
    // Closing stops a run first, then keeps the output folder (FormClose).
    void done(int result) override;

private:
    void SetRunning(bool running);
    void RunEnded(const TSheetReport& report);

    TPanePaths m_panePaths;
    TSheetRunner* m_runner;
};
