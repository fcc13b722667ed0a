#pragma once
// What the fixture checks share: the committed expectations, a fixture's bytes at a place, and the
// SHA-1 that the expectations give for such bytes.
#include "metadata/ExifFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <cstdint>

namespace fixture_data {

// The committed expectation file Name (in tests/data), or an empty document when it cannot be read.
inline QJsonDocument Expectations(const char* name)
{
    QFile f(QStringLiteral(ORVI_TEST_DATA "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll());
}

inline QString Sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Length bytes of File at Offset; raises when they do not lie in the file.
inline QByteArray BytesAt(const QString& file, std::int64_t offset, std::int64_t length)
{
    TExifFile f;
    if (!f.Open(file))
        return {};
    f.Seek(offset);
    return f.ReadBytes(length);
}

} // namespace fixture_data
