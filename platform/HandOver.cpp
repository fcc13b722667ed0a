/*
 * Encodes and decodes hand-over frames. EncodeHandOverFrame writes the little-endian header, then
 * the UTF-8 text and a NUL. THandOverDecoder buffers chunks and cuts every whole frame out into
 * Frames until TakeFrames hands them out. It closes for good on a frame above the size limit.
 * Layout commands for a picture count and the listening path are built here too.
 */
#include "platform/HandOver.h"

#include <QStandardPaths>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace {

template <class T> T ReadLittle(const char* p)
{
    T value;
    // memcpy reads fields at any offset, as frames in Buffer need not be aligned.
    std::memcpy(&value, p, sizeof value);
    return qFromLittleEndian(value);
}

template <class T> void AppendLittle(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

} // namespace

QByteArray EncodeHandOverFrame(quint32 kind, quint64 sender, const QString& text)
{
    const QByteArray data = text.toUtf8();
    QByteArray frame;
    frame.reserve(HandOverHeaderSize + data.size() + 1);
    AppendLittle<quint32>(frame, kind);
    // The size counts the NUL: "ab" gives 3, a 19-byte frame.
    AppendLittle<quint32>(frame, static_cast<quint32>(data.size() + 1));
    AppendLittle<quint64>(frame, sender);
    frame.append(data);
    frame.append('\0');
    return frame;
}

QByteArray HandOverAnswer()
{
    QByteArray answer;
    AppendLittle<quint32>(answer, 0);
    return answer;
}

bool THandOverDecoder::Feed(const char* data, qsizetype size)
{
    if (IsClosed)
        return false;
    Buffer.append(data, size);
    qsizetype at = 0;
    // A partial header waits for the next chunk.
    while (Buffer.size() - at >= HandOverHeaderSize) {
        const char* head = Buffer.constData() + at;
        const quint32 dataSize = ReadLittle<quint32>(head + 4);
        // In 64 bits: a size near 2^32 must not wrap round to a small frame.
        const qint64 frameSize = qint64(HandOverHeaderSize) + qint64(dataSize);
        // Checked from the header alone, so an oversized frame is refused before its body is
        // buffered.
        if (frameSize > HandOverMaxFrameSize) {
            IsClosed = true;
            Buffer.clear();
            return false;
        }
        if (Buffer.size() - at < frameSize)
            break;
        THandOverFrame frame;
        frame.Kind = ReadLittle<quint32>(head);
        frame.Sender = ReadLittle<quint64>(head + 8);
        const char* text = head + HandOverHeaderSize;
        // Zero-size data gives empty text with HadNul false.
        const void* nul = dataSize ? std::memchr(text, '\0', dataSize) : nullptr;
        frame.HadNul = nul != nullptr;
        const qsizetype length = nul ? static_cast<const char*>(nul) - text : qsizetype(dataSize);
        frame.Text = QString::fromUtf8(text, length);
        Frames.push_back(std::move(frame));
        at += frameSize;
    }
    // Consumed frames are dropped, so Pending counts only the unfinished tail.
    Buffer.remove(0, at);
    return true;
}

std::vector<THandOverFrame> THandOverDecoder::TakeFrames()
{
    return std::exchange(Frames, {});
}

QString HandOverLayoutCommand(qsizetype count)
{
    // Zero and negative counts also give MODE2.
    if (count <= 2)
        return QStringLiteral("MODE2");
    if (count <= 4)
        return QStringLiteral("MODE4");
    if (count <= 6)
        return QStringLiteral("MODE6");
    if (count <= 8)
        return QStringLiteral("MODE8");
    return QStringLiteral("MODE9");
}

QString HandOverServerPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/orvi/TMultiForm");
}
