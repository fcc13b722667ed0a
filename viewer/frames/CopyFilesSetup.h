#pragma once
// The settings of the camera-media import: the standard destination, copy or move and which files,
// the sub-folder levels, the new names and what becomes of the medium afterwards. The values live in
// CopyDialog (TCopySettings); the dialog reads them when made and writes them all on OK.
#include "viewer/core/CopySettings.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

class TCopyFilesSetup : public QDialog {
    Q_OBJECT
public:
    explicit TCopyFilesSetup(QWidget* parent = nullptr); // FormCreate: shows the stored settings

    // For settings that must be completed: Cancel is disabled, and closing the dialog any other way
    // than OK stores what it shows, as OK does.
    void DisableCancel();
    // The settings as the controls show them.
    TCopySettings Settings() const;

    void bokClick();          // OK: writes every value and closes
    void FolderButtonClick(); // "参照": the standard destination through the folder picker
    void FolderComboChange(); // "追加(&A)" while a level is chosen
    void folder_addClick();   // appends the chosen level
    void folderlistClick();   // "削除(&D)" while an entry is selected
    void folder_deleteClick();
    void folder_clearClick();
    void FolderuseClick();    // enables the level list with Folderuse, the renaming with file_use
    void Button1Click();      // the folder preview
    void file_numtypeClick(); // the name sample
    void extSelClick();       // the extension field for the chosen kind of files
    void extsetChange();      // an edited list becomes the stored one
    void done(int result) override; // FormClose

    QTabWidget* PageControl;
    // "基本設定"
    QLineEdit* Folder;
    QPushButton* FolderButton;
    QButtonGroup* CopySel; // 0 "コピー", 1 "移動"
    QButtonGroup* extSel;  // 0 "画像ファイル", 1 "すべてのファイル", 2 "指定した拡張子"
    QLineEdit* extset;
    // "フォルダ分類"
    QCheckBox* Folderuse;
    QComboBox* FolderCombo; // the level texts, each with its code as data
    QPushButton* folder_add;
    QListWidget* folderlist; // the levels in order, each with its code as data
    QPushButton* folder_delete;
    QPushButton* folder_clear;
    QCheckBox* folderop1;
    QCheckBox* folderop2;
    QCheckBox* TreeCheck;
    QCheckBox* dcim;
    QLineEdit* folderpreview;
    // "自動リネーム"
    QCheckBox* file_use;
    QCheckBox* file_datetime;
    QCheckBox* file_model;
    QButtonGroup* file_numtype; // 0 "先頭に付加", 1 "後ろに付加"
    QButtonGroup* file_numset;  // 0 "毎回リセット", 1 "最後の値を記憶"
    QSpinBox* file_start;
    QSpinBox* file_num;
    QLineEdit* ElEdit1; // the name sample
    // "オプション"
    QCheckBox* file_hardoff;
    QCheckBox* file_mediaoff;

    QPushButton* bok;
    QPushButton* bcancel;

    // Asks for the standard destination (the folder picker without its check box); tests replace it.
    std::function<TFolderChoice(const QString& caption, const QString& title, const QString& start)> AskFolder;

private:
    void ShowSettings(const TCopySettings& s);
    void WriteSettings() const;
    QString m_manualext;        // the list of "指定した拡張子"
    QWidget* m_renameControls;  // enabled with file_use
};
