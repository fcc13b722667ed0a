#pragma once
// The frames of the compare hand-over, the channel by which the viewer drives the compare program
// over a local socket: each frame is
//   u32 kind (COPYDATA_FILE or COPYDATA_COMMAND), u32 data size, u64 sender (its process id),
//   then the data: the UTF-8 text with its terminating NUL, data size bytes in all;
// all numbers little-endian. The receiver answers every frame with a u32 0, whatever its kind.
// Pure byte work, no sockets: the socket ends are HandOverReceiver and HandOverSender.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

constexpr quint32 COPYDATA_FILE = 0;    // the text is the full path of one picture
constexpr quint32 COPYDATA_COMMAND = 1; // the text is a command: "NEW", "MODE2" ... "MODE9"

constexpr qsizetype HandOverHeaderSize = 16;
constexpr qsizetype HandOverAnswerSize = 4;
// A frame larger than this, header included, is no hand-over: the receiver closes the connection.
constexpr qsizetype HandOverMaxFrameSize = 64 * 1024;

struct THandOverFrame {
    quint32 Kind = 0;
    quint64 Sender = 0;
    // The text up to its first NUL; a frame without any NUL gives all its data bytes (nothing is
    // cut off). Bytes that are not UTF-8 become U+FFFD.
    QString Text;
    bool HadNul = false; // whether the data held the terminating NUL
};

// The frame for the text; its data is the UTF-8 text and one NUL.
QByteArray EncodeHandOverFrame(quint32 kind, quint64 sender, const QString& text);
// The receiver's answer to every frame.
QByteArray HandOverAnswer();

// Splits a byte stream into frames, fed in chunks of any size.
class THandOverDecoder {
public:
    // Takes a chunk; false once the stream is broken (a frame above HandOverMaxFrameSize), after
    // which the connection is to be closed and further chunks are ignored.
    bool Feed(const char* data, qsizetype size);
    bool Feed(const QByteArray& chunk) { return Feed(chunk.constData(), chunk.size()); }
    // The whole frames decoded so far, oldest first; they are handed out once.
    std::vector<THandOverFrame> TakeFrames();
    bool Closed() const { return IsClosed; }
    // Bytes of an unfinished frame held back.
    qsizetype Pending() const { return Buffer.size(); }

private:
    QByteArray Buffer;
    std::vector<THandOverFrame> Frames;
    bool IsClosed = false;
};

// The layout command for handing over Count pictures at once: "MODE2" up to 2, "MODE4" up to 4,
// "MODE6" up to 6, "MODE8" up to 8, else "MODE9".
QString HandOverLayoutCommand(qsizetype count);

// Where the compare program listens: $XDG_RUNTIME_DIR/orvi/TMultiForm (Qt's runtime folder when
// the variable is not set).
QString HandOverServerPath();
