#pragma once
// The compare program's end of the hand-over: a local server that takes frames (HandOver.h) from
// programs of the same user, hands each to a handler on the receiver's thread and then answers it
// with a u32 0. The sender waits for that answer, so it waits while the handler runs.
#include "platform/HandOver.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

class QLocalServer;

// The user id of the process at the other end of a connected local socket (SO_PEERCRED);
// nothing when the descriptor does not tell.
std::optional<uid_t> HandOverPeerUid(int descriptor);
// Whether a peer may hand over: only processes of this program's own (effective) user.
bool HandOverPeerAllowed(std::optional<uid_t> peer, uid_t own);

class THandOverReceiver : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(const THandOverFrame&)>;
    explicit THandOverReceiver(THandler handler, QObject* parent = nullptr);
    ~THandOverReceiver() override;

    // Listens at Path. Its folder is made when missing and kept at mode 0700; a folder of another
    // user, or a path that is not a folder, is refused. False with ErrorText when it cannot listen,
    // also when another receiver already answers there.
    bool Listen(const QString& path = HandOverServerPath());
    QString ErrorText() const { return Error; }
    // Connections refused because their peer was of another user, since the start.
    int RefusedPeers() const { return Refused; }

    // Connections served at once; more are closed as they come. Bytes of unfinished frames held
    // over all connections; a connection whose bytes would pass it is closed.
    static constexpr int MaxConnections = 64;
    static constexpr qsizetype MaxPendingBytes = qsizetype(1) << 20;
    // A sender writes a frame at once and then waits for its answer: a connection whose frame is
    // still unfinished after this long is closed.
    static constexpr int UnfinishedFrameMs = 10'000;
    // Connections open now, and those closed by the limits above since the start.
    int OpenConnections() const { return Connections; }
    int LimitedConnections() const { return Limited; }
    // Bytes of unfinished frames held now.
    qsizetype PendingBytes() const { return Pending; }

private:
    void Accept();

    THandler Handler;
    QLocalServer* Server = nullptr;
    QString Error;
    int Refused = 0;
    int Connections = 0;
    int Limited = 0;
    qsizetype Pending = 0;
};
