#pragma once
// Keeps the program's idea of the X server's clock true.
//
// Qt takes the time stamp of every selection request another program sends as the X server's
// latest time, and claims selections (the clipboard, and the drag selection at the start of every
// drag) with the latest time it knows. PCManFM's library stamps the requests it makes while files
// are dragged over it with a clock of its own (the wall clock, in seconds), days ahead of the
// server's. From then on the server ignores every claim made with that time: once another program
// has owned the drag selection (any drag of its own), every later drag out of this program carries
// no files and is refused, and a copy no longer reaches the clipboard.
//
// The guard watches the selection requests. After one stamped ahead of the server's clock, it asks
// the server for its time (on a connection of its own) and sets the program's clock back to it, but
// not while a drag of the program's own runs: PCManFM's library gets the files of a drag over it
// only because Qt finds its requests by the stamp Qt has taken from them, so the clock is set back
// once the drag has ended, before the next drag or copy claims a selection.
#include <cstdint>
#include <optional>

// Installs the guard for the running application; on a platform other than X11 it does nothing.
// Call once, after the application object is made.
void GuardXServerClock();

// Holds the clock as it stands while it lives (around a drag of the program's own); a setting back
// that came due meanwhile follows when the last hold ends.
class TXServerClockHold {
public:
    TXServerClockHold();
    ~TXServerClockHold();
    TXServerClockHold(const TXServerClockHold&) = delete;
    TXServerClockHold& operator=(const TXServerClockHold&) = delete;
};

// The X server's time now, asked on a connection of its own to the display in $DISPLAY; empty when
// there is none.
std::optional<std::uint32_t> XServerTimeNow();

// Whether time stamp A is later than B on the server's clock, whose milliseconds wrap around.
inline bool XTimeLater(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) > 0;
}
