#pragma once
// One external tool: its title and its program, chosen with an open dialog or typed. A desktop
// entry chosen as the program gives its name and its program; any other file leaves the title as
// typed, and an empty title becomes the program's file name at OK.
#include <QDialog>
#include <QIcon>
#include <functional>

class QLineEdit;
class QPushButton;

class TAppInputDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAppInputDialog(QWidget* parent = nullptr);

    void ElGraphicButton3Click(); // "参照": chooses the program
    void boClick();               // OK: an empty title becomes the program's file name
    // The title and program that File gives (see above); a desktop entry that cannot be read counts
    // as a plain file, which changes nothing.
    void ReadToolFileInfo(const QString& path);
    // A file was chosen with "参照".
    bool Browsed() const { return m_browsed; }

    QLineEdit* Edit1; // title
    QLineEdit* edit2; // program path
    QPushButton* FolBtn;
    QPushButton* bo;
    QPushButton* bc;
    // The open dialog of "参照", starting at Start; the chosen file, empty when cancelled. Tests
    // replace it.
    std::function<QString(const QString& start)> AskProgram;

private:
    bool m_browsed = false;
};

// The icon of a tool's program, as the desktop shows the file; none when there is no such file.
QIcon ToolIcon(const QString& path);
