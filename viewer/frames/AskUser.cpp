/*
 * Builds a modal message box and renames its standard buttons with the program's own words before
 * running it.
 */
#include "viewer/frames/AskUser.h"

#include <QAbstractButton>

QMessageBox::StandardButton AskUser(QWidget* parent, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::Icon icon,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    const struct {
        QMessageBox::StandardButton Button;
        const char* Text;
    } words[] = {
        {QMessageBox::Yes, "はい"},     {QMessageBox::No, "いいえ"},          {QMessageBox::Abort, "中止"},
        {QMessageBox::Ok, "OK"},        {QMessageBox::Cancel, "キャンセル"}, {QMessageBox::YesToAll, "すべてはい"},
        {QMessageBox::Retry, "再試行"},
    };
    // box.button gives null for a button that is not in Buttons, so only the buttons shown are
    // renamed.
    for (const auto& w : words)
        if (QAbstractButton* b = box.button(w.Button))
            b->setText(QString::fromUtf8(w.Text));
    // exec returns the pressed standard button's value, which is cast back to its enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
