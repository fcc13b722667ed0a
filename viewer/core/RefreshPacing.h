#pragma once
// When the open folder is read again after the watcher's change notices: a second after the last
// notice of a burst, so that twenty copied files give one refresh; but while notices keep coming,
// no later than three seconds after the first of them, so that a busy folder is never left stale.
#include <QtGlobal>

class TRefreshPacing {
public:
    static constexpr int Quiet = 1000;   // milliseconds after the last notice
    static constexpr int Longest = 3000; // milliseconds after the first notice, at the latest

    // A notice at Now (milliseconds on a steady clock): the delay from now after which the refresh
    // runs (the refresh timer is started anew with it).
    int Notice(qint64 now);
    // The refresh ran: the next notice starts a new burst.
    void Refreshed() { m_burstStart = -1; }

private:
    qint64 m_burstStart = -1;
};
