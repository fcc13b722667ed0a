#pragma once
// The options of the JPEG marker editor: converting to JFIF, the comment, and the embedded ICC
// profile (kept, removed, or added or replaced from a file or the colour folders' profiles), with
// the Exif thumbnail rebuilt, the modification time kept and the unedited file sent to the trash on
// request. The current file's embedded profile can be saved as a file from here.
#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class QLabel;

class TEditMakerDialog : public QDialog {
    Q_OBJECT
public:
    // Folders: where the profile menu looks (the system's colour folders unless a test says else).
    explicit TEditMakerDialog(QWidget* parent = nullptr, const QStringList& folders = {});

    // Chooses the profile to add ("" for none) and shows its title and description.
    void openicmfile(const QString& path);
    // OK is on only when something would change.
    void noEditClick();
    QString ChosenProfile() const { return m_profile; }
    // Shows Text, the comment the file holds, whole (the box's limit is for what the user types)
    // and takes what the box shows (with its own line ends) as InitialComment, the comment left as
    // it was.
    void ShowComment(const QString& text);
    QString InitialComment;

    QTabWidget* Pages;
    QRadioButton* noEditExif;
    QRadioButton* convJFIF;
    QCheckBox* isThumb;
    QCheckBox* time;
    QCheckBox* Trash;
    QCheckBox* Conform;
    QPlainTextEdit* comment;
    // Says why typing stopped, once the comment has reached the length it may have.
    QLabel* commentLimit;
    QRadioButton* noEdit;
    QRadioButton* DelICC;
    QRadioButton* addICC;
    QToolButton* sp;
    QLineEdit* title1;
    QLineEdit* desc1;
    QPushButton* outbtn;
    QPushButton* ok;
    QPushButton* can;
    QMenu* input;
    // The open and save dialogs for profiles; tests replace them. Empty when cancelled.
    std::function<QString()> OpenICM;
    std::function<QString()> SaveICM;
    // Saves the embedded profile to the path SaveICM gave (set by the main window).
    std::function<void(const QString& path)> ExportEmbeddedIcc;

protected:
    // Shift+Enter confirms when OK is on, also in the comment box (where plain Enter starts a new
    // line); it never adds a line to the comment.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CommentChanged();

    QString m_profile;
    QString m_commentText;        // the box's text before the change at hand
    bool m_showingComment = false;
};
