#pragma once
// The status bar's task area: the text that names the running operation and its gauge. The main
// window owns it; the frames that run long work (the histogram panel's charts) are handed it and
// report through it.
#include <QWidget>

class QLabel;
class QProgressBar;

class TTaskArea : public QWidget {
    Q_OBJECT
public:
    explicit TTaskArea(QWidget* parent = nullptr);

    QString Text() const;
    // Now paints the text at once, for a step that keeps the GUI thread busy before it returns.
    void SetText(const QString& text, bool now = false);
    // A Maximum of -1 keeps the gauge's range.
    void SetGauge(int value, int maximum = -1, bool now = false);
    int GaugeValue() const;
    int GaugeMaximum() const;
    // The operation ended: no text, the gauge at 0.
    void Clear();

private:
    QLabel* m_label;
    QProgressBar* m_gauge;
};
