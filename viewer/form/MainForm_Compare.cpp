// Handing pictures to the compare program: the current picture from the tools menu and the file
// popup, the marked pictures from the batch menu. The compare program is found (and started when it
// does not answer) and fed on a worker, so a slow or hung compare program never stalls the window;
// the folder watcher stays stopped while marked pictures are handed over.
#include "viewer/form/MainForm.h"

#include <QAction>

void TForm1::CreateCompareActions()
{
    m_compareWorker = std::make_unique<TLatestJobWorker>(this);
    SendToCompareTools = AddAction("M2", QStringLiteral("画像比較ツールに送る(&M)"));
    connect(SendToCompareTools, &QAction::triggered, this, &TForm1::MultiViewM1Click);
    MultiViewM1 = AddAction("MultiViewM1", QStringLiteral("画像比較ツールに送る(&M)"));
    connect(MultiViewM1, &QAction::triggered, this, &TForm1::MultiViewM1Click);
    MultiViewV1 = AddAction("MultiViewV1", QStringLiteral("画像比較ツールで開く(&V)"));
    connect(MultiViewV1, &QAction::triggered, this, &TForm1::MultiViewV1Click);
}

void TForm1::SendToCompare(std::function<void(THandOverSender& sender)> send, std::function<void()> done)
{
    ++m_compareSends;
    // The job runs to its end whatever comes after it: a later hand-over waits its turn.
    m_compareWorker->Start([path = CompareServerPath, starter = CompareStarter, send = std::move(send),
                            done = std::move(done), this](std::uint64_t, std::atomic<bool>&,
                                                          const TLatestJobWorker::TPost& post) {
        {
            THandOverSender sender(path);
            sender.SetStarter(starter);
            send(sender);
        }
        post([this, done] {
            --m_compareSends;
            if (done)
                done();
        });
    });
}

// The current picture: its path alone. Nothing is said when the compare program does not come.
void TForm1::MultiViewM1Click()
{
    const QString path = CurrentFilePath();
    if (path.isEmpty())
        return;
    SendToCompare([path](THandOverSender& sender) { sender.SendPicture(path); }, {});
}

// The marked pictures: "NEW", the layout for their number and every path in list order. The paths
// are copied out of the list first; the list is not held while the compare program reads. With none
// marked the compare program is still started, and the watcher keeps running.
void TForm1::MultiViewV1Click()
{
    const QStringList paths = MarkedPaths();
    if (paths.isEmpty()) {
        SendToCompare([](THandOverSender& sender) { sender.Find(); }, {});
        return;
    }
    if (m_watchHolds++ == 0)
        m_notify->Stop();
    SendToCompare([paths](THandOverSender& sender) { sender.SendPictures(paths); },
                  [this] {
                      if (--m_watchHolds == 0)
                          RestartFolderWatcher();
                  });
}
