#pragma once
// "ヒストグラム出力": the size of a histogram copy or save, 100..2000 pixels each way, in steps of 50
// (100 with Page Up and Page Down).
#include <QDialog>
#include <QSpinBox>

class QPushButton;

// A size box whose page keys step by 100.
class THistogramSizeEdit : public QSpinBox {
public:
    explicit THistogramSizeEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class THistogramSize : public QDialog {
    Q_OBJECT
public:
    explicit THistogramSize(QWidget* parent = nullptr);

    THistogramSizeEdit* Edit1; // width ("横")
    THistogramSizeEdit* Edit2; // height ("縦")
    QPushButton* OkButton;
    QPushButton* CancelButton;
};
