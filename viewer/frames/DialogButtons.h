#pragma once
// The buttons "&OK" and "キャンセル(&C)" at the right end of a dialog's bottom row.
class QBoxLayout;
class QDialog;
class QPushButton;

struct TDialogButtons {
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
};

// Adds the row to Layout; OK accepts Dialog and Cancel rejects it.
TDialogButtons AddOkCancelRow(QDialog* dialog, QBoxLayout* layout);
