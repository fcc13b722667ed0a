/*
 * Turns what the metadata reader yields for a file into text, one tab-separated line per field and
 * one indented line per directory item. recordUtf8 writes the fields in a fixed order through
 * TRecordText, which appends everything to a single std::string. The thumbnail is given as its
 * size and a 64-bit fingerprint of its pixels. ExifRecordUtf8 runs the reader first and appends an
 * error line if it threw. Both ExifRecordText overloads only turn that UTF-8 into a QString.
 */
#include "tests/tools/ExifRecordText.h"

#include "formats/ExifReader.h"

#include <charconv>
#include <cstring>
#include <exception>

namespace {
// A fingerprint of the thumbnail's pixels, row by row in eight independent lanes of eight bytes, so
// that it costs little beside the read itself; enough to tell two decodes apart.
quint64 pixelFingerprint(const QImage& thumb)
{
    // Each lane is updated by rotating it left 27 bits, xoring in the next word and multiplying by
    // K. The lanes start at different odd multiples of K, so the same word fed to two lanes leaves
    // them different.
    constexpr quint64 K = 0x9E3779B97F4A7C15ull;
    const auto mix = [](quint64 h, quint64 w) { return ((h << 27 | h >> 37) ^ w) * K; };
    const auto word = [](const uchar* p) {
        quint64 w;
        std::memcpy(&w, p, 8);
        return w;
    };
    quint64 a = K, b = 3 * K, c = 5 * K, d = 7 * K, e = 9 * K, f = 11 * K, g = 13 * K, h = 15 * K;
    // Only width × 3 bytes of each row are read, so padding at the end of a scan line never enters
    // the fingerprint; the thumbnail is taken to hold three bytes per pixel.
    const qsizetype rowBytes = qsizetype(thumb.width()) * 3;
    for (int y = 0; y < thumb.height(); ++y) {
        const uchar* p = thumb.constScanLine(y);
        qsizetype i = 0;
        // Bytes go in 64-byte strides across all eight lanes, then 32-byte strides into four
        // lanes, then 8-byte words into e, then single bytes into a. A 90-byte row, for example,
        // gives one 64-byte stride, three words and two single bytes.
        for (; i + 64 <= rowBytes; i += 64, p += 64) {
            a = mix(a, word(p));
            b = mix(b, word(p + 8));
            c = mix(c, word(p + 16));
            d = mix(d, word(p + 24));
            e = mix(e, word(p + 32));
            f = mix(f, word(p + 40));
            g = mix(g, word(p + 48));
            h = mix(h, word(p + 56));
        }
        for (; i + 32 <= rowBytes; i += 32, p += 32) {
            a = mix(a, word(p));
            b = mix(b, word(p + 8));
            c = mix(c, word(p + 16));
            d = mix(d, word(p + 24));
        }
        for (; i + 8 <= rowBytes; i += 8, p += 8)
            e = mix(e, word(p));
        for (; i < rowBytes; ++i, ++p)
            a = mix(a, *p);
    }
    // Folding the other seven lanes into a makes every lane count toward the result.
    for (quint64 lane : {b, c, d, e, f, g, h})
        a = mix(a, lane);
    return a;
}

// Builds the record's UTF-8 text.
class TRecordText {
public:
    TRecordText() { m_out.reserve(8192); }

    // Moves the text out and leaves m_out in a valid but unspecified state, so one builder serves
    // one record.
    std::string Take() { return std::move(m_out); }

    void Latin(const char* text) { m_out += text; }
    void Char(char c) { m_out += c; }
    void Number(qint64 n, int base = 10)
    {
        // Twenty-four characters hold any qint64 in base 10, which needs at most 19 digits and a
        // sign; the pointer that to_chars returns bounds the append.
        char digits[24];
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, n, base).ptr);
    }
    // A text whose line breaks are written as \n and \r, so that every item keeps one line.
    void Text(QStringView text, bool escapeBreaks = false)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            // Characters below 0x80 are copied as single bytes. From the first other character on,
            // the remainder is encoded in one piece by QString::toUtf8, after its line breaks have
            // been escaped.
            if (u >= 0x80) { // the rest through Qt's encoder; the line breaks are ASCII
                QString rest = text.mid(i).toString();
                if (escapeBreaks)
                    rest.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
                m_out += rest.toUtf8().toStdString();
                return;
            }
            if (escapeBreaks && u == '\n')
                m_out += "\\n";
            else if (escapeBreaks && u == '\r')
                m_out += "\\r";
            else
                m_out += static_cast<char>(u);
        }
    }
    void Field(const char* name)
    {
        Latin(name);
        Char('\t');
    }
    // The heading carries the reader's Count as given, and the lines below list the items vector
    // whatever that count says.
    void Items(const char* heading, int count, const std::vector<TIFDItem>& items)
    {
        Field(heading);
        Number(count);
        Char('\n');
        for (const TIFDItem& item : items) {
            Latin("  ");
            Number(item.Key);
            Char('\t');
            Text(item.Name);
            Char('\t');
            Text(item.Value, true);
            Char('\n');
        }
    }

private:
    std::string m_out;
};

std::string recordUtf8(const TExifData& x, const TResourceBlock& block, const QImage& thumb)
{
    TRecordText t;
    // Writes the name and a tab, then the numbers joined by between, so the size line comes out
    // as, say, size, a tab and 640x480.
    const auto line = [&t](const char* name, std::initializer_list<qint64> numbers, char between = '\t') {
        t.Field(name);
        bool first = true;
        for (qint64 n : numbers) {
            if (!first)
                t.Char(between);
            t.Number(n);
            first = false;
        }
        t.Char('\n');
    };
    t.Field("file");
    t.Text(x.FileName);
    t.Char('\n');
    line("kind", {x.FileKind});
    line("readerror", {x.ReadError});
    line("size", {x.Width, x.Height}, 'x');
    line("icc", {x.IccOffset, x.IccLength, qint64(x.IccChunks.size())});
    // Offset, length and a flag are always written. The size and the fingerprint follow only when
    // the reader reports a thumbnail; without one the size reads 0x0 and the fingerprint is left
    // empty.
    t.Field("thumb");
    t.Number(x.ThumbOffset);
    t.Char('\t');
    t.Number(x.ThumbLength);
    t.Char('\t');
    t.Number(x.HasThumbnail ? 1 : 0);
    t.Char('\t');
    t.Number(x.HasThumbnail ? thumb.width() : 0);
    t.Char('x');
    t.Number(x.HasThumbnail ? thumb.height() : 0);
    t.Char('\t');
    if (x.HasThumbnail) {
        char digits[17];
        const quint64 h = pixelFingerprint(thumb);
        // The hash is written as 16 lower-case hex digits, most significant nibble first.
        for (int i = 0; i < 16; ++i)
            digits[i] = "0123456789abcdef"[(h >> (60 - 4 * i)) & 15];
        digits[16] = 0;
        t.Latin(digits);
    }
    t.Char('\n');
    t.Field("comment");
    t.Number(x.HasComment ? 1 : 0);
    t.Char('\t');
    t.Text(x.Comment);
    t.Char('\n');
    line("block", {block.Kind, block.Offset, block.Length});
    line("rotation", {x.IFD0.RotationCode, x.IFD0.OrientationPos});
    t.Field("version");
    t.Text(x.IFD0.Version);
    t.Char('\t');
    t.Text(x.ExifIFD.Version);
    t.Char('\n');
    t.Field("makernote");
    t.Number(x.ExifIFD.MakerNoteOffset);
    t.Char('\t');
    t.Text(x.ExifIFD.MakerNoteText);
    t.Char('\n');
    t.Items("ifd0", x.IFD0.Count, x.IFD0.Items);
    t.Items("exif", x.ExifIFD.Count, x.ExifIFD.Items);
    t.Items("maker", x.Maker.Count, x.Maker.Items);
    t.Items("gps", x.GPS.Count, x.GPS.Items);
    return t.Take();
}
} // namespace

QString ExifRecordText(const TExifData& x, const TResourceBlock& block, const QImage& thumb)
{
    const std::string text = recordUtf8(x, block, thumb);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ExifRecordUtf8(const QString& fileName)
{
    TExifData exif;
    TResourceBlock block;
    QImage thumb;
    std::string error;
    // Whatever the reader filled in before it threw is still written, and the error line comes
    // after the record, so every field keeps its place.
    try {
        ReadExifData(fileName, thumb, block, exif);
    } catch (const std::exception& e) {
        error = "error\t" + QString::fromLocal8Bit(e.what()).toUtf8().toStdString() + '\n';
    }
    return recordUtf8(exif, block, thumb) + error;
}

QString ExifRecordText(const QString& fileName)
{
    const std::string text = ExifRecordUtf8(fileName);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
