#pragma once
// The viewer's options: the start folder, the mouse actions of the picture view, the detailed
// behaviour, speed, the removable-media watch and the external tools. The dialog shows the values
// it is given and hands back what its controls show; the caller applies them. The tool list is
// edited in a copy of its own, with a flag that tells whether it changed.
#include "viewer/core/ViewerSettings.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TAppInputDialog;

class TSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetupForm(QWidget* parent = nullptr); // FormCreate

    // Fills the controls from S (its tool list too) and the real-time preview option, which lives
    // only while the program runs.
    void ShowSettings(const TViewerSettings& s, bool realtimePreviewOff);
    // The options as the controls show them, into S; its other values (the tool list among them)
    // stay. A mouse list that shows no choice (its stored value was none of its items) keeps the
    // stored value.
    void StoreSettings(TViewerSettings& s) const;

    void Detail1Click();        // "画面より小さいサイズの場合は等倍表示" only without "画像表示時に自動調整を行わない"
    void FileEditButtonClick(); // "参照": the start folder through the folder picker
    void ElTabSheet5Show();     // the tool page from the tool list
    void addClick();            // a new tool: chooses its program first
    void delClick();
    void editClick();           // the selected tool (also the tree's double click)
    void ShowDetail(int index);
    // Files dropped on the dialog: the first becomes a new tool.
    void DropFiles(const QStringList& paths);

    TApplicationList Applications;
    bool Changed = false; // the tool list was changed

    QTabWidget* PageControl;
    // "基本設定"
    QCheckBox* useFolder;
    QLineEdit* FolEdit;
    QPushButton* FolBtn;
    // "マウス"
    QComboBox* wheel1;
    QComboBox* wheel2;
    QComboBox* wheel3;
    QComboBox* wheel4;
    QComboBox* wheel5;
    QComboBox* wheel6;
    // "詳細動作"
    std::array<QCheckBox*, 9> Detail1;
    // "高速化"
    QCheckBox* real;
    QCheckBox* useintel;
    QSlider* prioriy;
    // "メディア監視"
    QCheckBox* remove_check;
    QCheckBox* remove_dcf;
    QRadioButton* remove_openfolder;
    QRadioButton* remove_opencopy;
    QCheckBox* remove_autostart;
    QSpinBox* remove_autosec;
    // "ツール"
    QTreeWidget* lst;
    QPushButton* add;
    QPushButton* del;
    QPushButton* edit;
    QCheckBox* photoshop;

    QPushButton* bok;
    QPushButton* bcancel;

    // The folder picker of "参照", the tool dialog (true after OK) and the dialog's messages; tests
    // replace them. AskProgram, when set, replaces the tool dialog's open dialog.
    std::function<TFolderChoice(const QString& caption, const QString& title, const QString& start)> AskFolder;
    std::function<QString(const QString& start)> AskProgram;
    std::function<bool(TAppInputDialog& dialog)> RunAppInput;
    std::function<void(const QString& text)> ShowMessage;

protected:
    void keyPressEvent(QKeyEvent* e) override; // FormKeyDown: Enter confirms, Esc cancels
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    std::array<QComboBox*, 6> Wheels() const { return {wheel1, wheel2, wheel3, wheel4, wheel5, wheel6}; }
    // False, with a message, when the tool list holds all it can.
    bool RoomForTool();
    void PrepareToolDialog(TAppInputDialog& d) const;
    void AppendTool(const TAppInputDialog& d);
};
