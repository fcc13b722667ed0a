#include "metadata/JConvert.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

QByteArray JisPairToSjis(quint8 j1, quint8 j2)
{
    const quint8 s1 = static_cast<quint8>((((j1 + 1) >> 1) & 0x7F) + (j1 <= 0x5E ? 0x70 : 0xB0));
    quint8 s2;
    if (j1 % 2 == 0)
        s2 = static_cast<quint8>(j2 + 0x7E);
    else
        s2 = static_cast<quint8>(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
    QByteArray out(2, '\0');
    out[0] = static_cast<char>(s1);
    out[1] = static_cast<char>(s2);
    return out;
}

QByteArray JisToSjis(const QByteArray& text)
{
    constexpr char kEsc = 0x1B;
    const qsizetype n = text.size();
    QByteArray out;
    out.reserve(n);
    bool twoByte = false;
    qsizetype i = 0;
    while (i < n) {
        if (text[i] == kEsc) {
            if (i + 1 < n) {
                if (text[i + 1] == '$')
                    twoByte = true;
                else if (text[i + 1] == '(')
                    twoByte = false;
            }
            i += 3;
            if (i >= n)
                break;
            // The byte after the escape is data in the new mode, whatever it is.
        }
        if (twoByte) {
            if (i + 1 >= n)
                break;
            out += JisPairToSjis(static_cast<quint8>(text[i]), static_cast<quint8>(text[i + 1]));
            i += 2;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

namespace {
// One converter per thread: an iconv_t keeps state and must not be shared between threads.
class Cp932Decoder {
public:
    Cp932Decoder() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932Decoder()
    {
        if (valid())
            iconv_close(cd_);
    }
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    QString decode(const QByteArray& bytes)
    {
        static constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
        // Every CP932 character takes at most 3 bytes of UTF-8 per input byte, as does U+FFFD.
        QByteArray utf8(bytes.size() * 3 + 4, Qt::Uninitialized);
        char* in = const_cast<char*>(bytes.constData());
        size_t inLeft = static_cast<size_t>(bytes.size());
        char* out = utf8.data();
        size_t outLeft = static_cast<size_t>(utf8.size());
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) { // not expected given the size above, but never write past the end
                const qsizetype used = out - utf8.data();
                utf8.resize(utf8.size() * 2);
                out = utf8.data() + used;
                outLeft = static_cast<size_t>(utf8.size() - used);
                continue;
            }
            // EILSEQ or EINVAL (cut short at the end): replace one byte and start afresh after it.
            if (outLeft < 3) {
                const qsizetype used = out - utf8.data();
                utf8.resize(utf8.size() + 64);
                out = utf8.data() + used;
                outLeft = static_cast<size_t>(utf8.size() - used);
            }
            for (char c : kReplacement)
                if (c)
                    *out++ = c;
            outLeft -= 3;
            ++in;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return QString::fromUtf8(utf8.constData(), out - utf8.data());
    }

private:
    iconv_t cd_;
};

bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

QString SjisToQString(const QByteArray& bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local Cp932Decoder decoder;
    if (decoder.valid())
        return decoder.decode(bytes);
    // No CP932 converter on this system: keep the ASCII and mark everything else.
    QString text;
    for (char c : bytes)
        text += static_cast<unsigned char>(c) < 0x80 ? QChar(QLatin1Char(c)) : QChar(0xFFFD);
    return text;
}

bool IsUtf8(const QByteArray& bytes)
{
    if (isAscii(bytes))
        return true;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString JpegCommentToQString(const QByteArray& bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? SjisToQString(bytes) : text;
}
