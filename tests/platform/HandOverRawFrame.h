#pragma once
// A hand-over frame written by hand, so that the decoder is not only checked against the encoder,
// and so that frames the encoder never makes (a wrong size, no NUL) can be sent.
#include "platform/HandOver.h"

#include <QByteArray>
#include <QtEndian>

inline QByteArray RawFrame(quint32 kind, quint32 dataSize, quint64 sender, const QByteArray& data)
{
    QByteArray frame(HandOverHeaderSize, '\0');
    qToLittleEndian<quint32>(kind, frame.data());
    qToLittleEndian<quint32>(dataSize, frame.data() + 4);
    qToLittleEndian<quint64>(sender, frame.data() + 8);
    return frame + data;
}
