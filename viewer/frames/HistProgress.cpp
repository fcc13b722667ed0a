/*
 * A modal progress window for a long run done elsewhere. Its first showing starts the run through
 * OnStart, and a 100 ms timer then polls m_running. RunEnded clears that flag, and the next tick
 * stops the timer and accepts the dialog. The cancel button, Esc (reject) and the close box all
 * route to Cancel, which reaches OnCancel only while the run is going.
 */
#include "viewer/frames/HistProgress.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

THistProgress::THistProgress(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ヒストグラム一括再計算"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setMinimumWidth(300);
    layout->addWidget(ProgressBar1);
    ElGraphicButton1 = new QPushButton(QStringLiteral("キャンセル(&ESC)"), this);
    ElGraphicButton1->setObjectName(QStringLiteral("ElGraphicButton1"));
    ElGraphicButton1->setAutoDefault(false);
    layout->addWidget(ElGraphicButton1, 0, Qt::AlignHCenter);
    connect(ElGraphicButton1, &QPushButton::clicked, this, &THistProgress::Cancel);
    m_tmr.setInterval(100);
    connect(&m_tmr, &QTimer::timeout, this, [this] {
        if (!m_running) {
            m_tmr.stop();
            accept();
        }
    });
}

void THistProgress::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A later re-showing never starts the run a second time.
    if (m_started)
        return;
    m_started = true;
    // Set before the timer starts and before OnStart, so a run that ends inside OnStart is still
    // seen at the next tick.
    m_running = true;
    m_tmr.start();
    if (OnStart)
        OnStart();
}

void THistProgress::Cancel()
{
    // Once the run has ended, cancelling does nothing.
    if (m_running && OnCancel)
        OnCancel();
}

// A close request during the run stops it; the window closes once the run has ended.
void THistProgress::closeEvent(QCloseEvent* e)
{
    if (m_running) {
        e->ignore();
        Cancel();
        return;
    }
    QDialog::closeEvent(e);
}

void THistProgress::reject()
{
    // Esc during the run only asks it to stop and keeps the window open; after the run it closes
    // the window as Rejected.
    if (m_running)
        Cancel();
    else
        QDialog::reject();
}
