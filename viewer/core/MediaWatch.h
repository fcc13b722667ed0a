#pragma once
// The watch for removable media: polled every few seconds, it reports each medium once, when it has
// been inserted since the poll before. Media present at the first (silent) poll count as seen, and a
// medium left in place is not reported again until it has been taken out and put back.
#include "platform/Volumes.h"

#include <QSet>
#include <functional>

// The mounted removable volumes that hold a medium (tests give volumes of their own).
using TMediaProvider = std::function<QList<TVolume>()>;
QList<TVolume> RemovableMedia();

class TMediaWatch {
public:
    explicit TMediaWatch(TMediaProvider provider = RemovableMedia) : m_provider(std::move(provider)) {}

    // One poll. Returns the roots of the media inserted since the last poll, in mount-point order;
    // with React false nothing is returned, but every medium present counts as seen.
    QStringList Poll(bool react);
    // The media mounted now.
    QList<TVolume> Media() const { return m_provider(); }

private:
    TMediaProvider m_provider;
    QSet<QString> m_seen; // roots of the media present at the last poll
};
