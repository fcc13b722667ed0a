#pragma once
// Japanese text in metadata: JIS (ISO-2022-JP) byte runs to Shift_JIS, and Shift_JIS bytes to text.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Converts ISO-2022-JP bytes to Shift_JIS. An escape (ESC and the two bytes after it) switches to
// two-byte mode on '$' and back to single-byte mode on '('; the byte right after an escape is taken
// in the new mode as data, even when it is ESC. Pairs in two-byte mode go through JisPairToSjis.
// An escape or a pair cut short by the end of the input gives nothing.
QByteArray JisToSjis(const QByteArray& text);
// One JIS X 0208 pair (row byte, cell byte) as its two Shift_JIS bytes; the arithmetic wraps at 256,
// so bytes outside 0x21..0x7E give some pair without failing.
QByteArray JisPairToSjis(quint8 j1, quint8 j2);
// Decodes Shift_JIS bytes as Windows code page 932. Each byte that does not start a valid character
// becomes U+FFFD and decoding goes on with the next byte. Safe to call from any thread.
QString SjisToQString(const QByteArray& bytes);

// True when Bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(const QByteArray& bytes);
// The text of a JPEG comment: UTF-8 when the bytes are well-formed UTF-8 (as most of today's tools
// write it), else Shift_JIS (code page 932, as SjisToQString). A leading byte-order mark is kept as a
// character, so that every UTF-8 comment decodes to text that encodes back to the same bytes.
QString JpegCommentToQString(const QByteArray& bytes);
