#pragma once
// The window shown while the histograms of many entries are counted: a bar, a cancel button (Esc),
// and the close box, which both end the run after the entry being counted. The counting itself runs
// elsewhere (a worker); the window starts it when it is first shown, is told when it has ended, and
// then closes itself within 100 ms with the result OK.
#include <QDialog>
#include <QTimer>

#include <functional>

class QProgressBar;
class QPushButton;

class THistProgress : public QDialog {
    Q_OBJECT
public:
    explicit THistProgress(QWidget* parent = nullptr);

    // Called once, at the first showing: starts the run.
    std::function<void()> OnStart;
    // Called when the user asks the run to stop (cancel, Esc or the close box).
    std::function<void()> OnCancel;
    // The run has ended (all done or stopped): the window closes at the next tick.
    void RunEnded() { m_running = false; }
    bool Running() const { return m_running; }

    QProgressBar* ProgressBar1;
    QPushButton* ElGraphicButton1;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Cancel();
    bool m_running = false;
    bool m_started = false;
    QTimer m_tmr;
};
