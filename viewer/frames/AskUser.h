#pragma once
// The program's questions: a message box whose standard buttons carry the interface's own words
// ("はい", "いいえ", "中止", "OK", "キャンセル", "すべてはい", "再試行") whatever the desktop's language.
#include <QMessageBox>

// Shows Text under Caption with Buttons and returns the standard button pressed (Escape or closing
// the box gives the box's escape button, as QMessageBox decides). A report (OK alone) that lists
// more files ("- " lines) than fit a message box is shown in the summary box. Default, when given,
// is the button that Enter presses (else the box's own choice, the accepting one).
QMessageBox::StandardButton AskUser(QWidget* parent, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::Icon icon = QMessageBox::Question,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
