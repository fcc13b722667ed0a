#pragma once
// The viewer's end of the hand-over: connects to the compare program's receiver, starting the
// program when none answers, and sends frames (HandOver.h), waiting for each answer with a
// time-out: never an unbounded wait, so a receiver that hangs cannot hang the viewer.
#include "platform/HandOver.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalSocket;

class THandOverSender {
public:
    // Starts the compare program; false when it could not be started.
    using TStarter = std::function<bool()>;

    explicit THandOverSender(QString path = HandOverServerPath());
    ~THandOverSender();
    THandOverSender(const THandOverSender&) = delete;
    THandOverSender& operator=(const THandOverSender&) = delete;

    // Starts the compare program (OrviMulti) in the running program's own folder, detached, with
    // no arguments and no shell. The default starter.
    static bool StartCompareProgram();
    void SetStarter(TStarter starter) { Starter = std::move(starter); }
    // How long a connection or an answer may take, and the pause between the lookups after a start.
    void SetAnswerTimeout(int milliseconds) { AnswerTimeout = milliseconds; }
    void SetLookupPause(int milliseconds) { LookupPause = milliseconds; }

    // Finds the receiver: connects to it, else starts the program and tries again up to 11 times,
    // LookupPause apart. False when it does not appear.
    bool Find();
    bool Connected() const;

    // Sends one frame and waits for its answer. False (and the connection closed) when not
    // connected, when the write or the answer does not come within the time-out, or when the
    // answer is not 0.
    bool Send(quint32 kind, const QString& text);

    // The current picture: finds the receiver and sends the path.
    bool SendPicture(const QString& path);
    // Marked pictures: finds the receiver (also with no paths), then "NEW", the layout command for
    // their number and one frame per path in order. False when a step fails; the rest is not sent.
    bool SendPictures(const QStringList& paths);

    static constexpr int Lookups = 11;

private:
    bool TryConnect();

    QString Path;
    TStarter Starter = &THandOverSender::StartCompareProgram;
    int AnswerTimeout = 5000;
    int LookupPause = 100;
    std::unique_ptr<QLocalSocket> Socket;
};
