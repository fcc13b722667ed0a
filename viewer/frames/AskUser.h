#pragma once
// The program's questions: a message box whose standard buttons carry the interface's own words
// ("はい", "いいえ", "中止", "OK", "キャンセル", "すべてはい", "再試行") whatever the desktop's language.
#include <QMessageBox>

// Shows Text under Caption with Buttons and returns the standard button pressed (Escape or closing
// the box gives the box's escape button, as QMessageBox decides).
QMessageBox::StandardButton AskUser(QWidget* parent, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::Icon icon = QMessageBox::Question);
