#pragma once
// A hand-over receiver on a thread of its own, as the compare window's would be on the GUI thread,
// so that tests and benchmarks can talk to it with blocking calls.
#include "platform/HandOverReceiver.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <vector>

class THandOverReceiverThread : public QThread {
public:
    // With KeepFrames false only the frames' number is kept (for benchmarks).
    explicit THandOverReceiverThread(QString path, bool keepFrames = true)
        : Path(std::move(path)), KeepFrames(keepFrames)
    {
    }
    ~THandOverReceiverThread() override
    {
        quit();
        wait();
    }
    // Starts it; false when it could not listen.
    bool Begin()
    {
        start();
        Ready.acquire();
        return Listening;
    }
    std::vector<THandOverFrame> Frames()
    {
        QMutexLocker lock(&Mutex);
        return Received;
    }
    long Count() const { return Counted.load(); }
    int Refused() const { return RefusedPeers.load(); }
    QString Error;

protected:
    void run() override
    {
        THandOverReceiver receiver([this](const THandOverFrame& frame) {
            ++Counted;
            if (!KeepFrames)
                return;
            QMutexLocker lock(&Mutex);
            Received.push_back(frame);
        });
        Listening = receiver.Listen(Path);
        Error = receiver.ErrorText();
        Ready.release();
        if (!Listening)
            return;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] { RefusedPeers = receiver.RefusedPeers(); });
        poll.start(5);
        exec();
    }

private:
    QString Path;
    bool KeepFrames;
    QSemaphore Ready;
    bool Listening = false;
    QMutex Mutex;
    std::vector<THandOverFrame> Received;
    std::atomic<long> Counted{0};
    std::atomic<int> RefusedPeers{0};
};
