#pragma once
// The folder picker: a tree of the file system's folders (hidden ones too) in which one is chosen,
// a new folder can be made under the selected one and named at once, and a check box asks to keep
// the choice as the default. Used with a caption and title of its own by every command that asks
// for a folder.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class TFolderTree;

// The outcome of the picker: the chosen folder (empty when cancelled) and its check box.
struct TFolderChoice {
    QString Path;
    bool MakeDefault = false;
};

class TMoveFiles : public QDialog {
    Q_OBJECT
public:
    explicit TMoveFiles(QWidget* parent = nullptr);

    // The window's caption and the line above the tree.
    void SetCaption(const QString& caption, const QString& title);
    // Selects Path in the tree; an empty or missing folder selects the home folder (False then).
    bool SetFolder(const QString& path);
    // The selected folder, without a final "/" (except "/" itself); "" when none. A folder just made
    // or renamed counts as selected before the tree shows it (TFolderTree::SelectedFolder).
    QString SelectedPath() const;
    bool MakeDefault() const;
    // Commands with no default to keep disable the check box.
    void SetMakeDefaultEnabled(bool enabled);

    void ElGraphicButton1Click(); // a new folder under the selected one, its name in edit
    void FolderTreeChange();      // OK only with a folder selected
    // A name still being typed is given first; OK leaves the dialog open when that fails.
    void done(int result) override;

    QLabel* Title;
    QPushButton* ElGraphicButton1;
    TFolderTree* FolderTree;
    QCheckBox* ElCheckBox1;
    QPushButton* bok;
    QPushButton* bcancel;
    // Shows a failure to make or rename a folder (the tree's ShowError); tests replace it.
    std::function<void(const QString& text)> ShowError;

protected:
    void showEvent(QShowEvent* e) override;           // FormShow
    bool eventFilter(QObject* o, QEvent* e) override; // FolderTreeKeyUp

private:
    bool m_enterDown = false; // Enter went down in the tree itself, not in a name being edited
};

// Runs the picker modally over Parent with Caption and Title, starting on Start (the home folder
// when that is empty or missing), its check box disabled unless OfferDefault. Path is empty when
// cancelled.
TFolderChoice AskMoveFilesFolder(QWidget* parent, const QString& caption, const QString& title,
                                 const QString& start, bool offerDefault = true);
