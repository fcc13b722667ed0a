#pragma once
// Qt's own file dialogs in Japanese on any machine. Qt's file model writes the size and date columns
// by the machine's locale (English on a machine set to C.UTF-8) and names folders "Folder" in every
// language; both programs have these columns written again in Japanese, by the program's locale.
#include <QString>

class QApplication;
class QFileDialog;

// Every Qt file dialog the application shows from now on (those of QFileDialog's static functions
// too) gets the Japanese columns as it is shown. Both programs call this at start-up, after
// InstallQtTranslation.
void InstallFileDialogTexts(QApplication& app);

// The same for one dialog, once its widgets exist (it has been shown); a dialog that has them
// already is left as it is.
void UseJapaneseColumns(QFileDialog& dialog);

// The title of the dialog a command opens: the command's caption without its accelerator ("(&O)",
// a "&" within a word) and without the "..." that says a dialog follows: "開く(&O)..." -> "開く".
QString CommandTitle(const QString& caption);
