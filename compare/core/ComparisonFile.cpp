/*
 * Reads and writes comparison files through TProfileFile, building each key from pane and position
 * numbers. Reading starts from a default TComparisonData, parses every number strictly and
 * replaces Data only at the end, so a failed load leaves it as it was. Writing first checks the
 * remembered offsets and loads an existing file so that its other keys are kept. It then sets the
 * CMP keys and the remembered offsets, and saves once at the end. MemoText trims the comment for
 * display.
 */
#include "compare/core/ComparisonFile.h"

#include "compare/core/ProfileFile.h"
#include "metadata/NumText.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

const QString kSection = QStringLiteral("CMP");
const QString kSavedSection = QStringLiteral("CMPS");

QString fileKey(int pane)
{
    return QStringLiteral("file%1").arg(pane);
}

QString offsetKey(int pane, char axis)
{
    // For example, pane 2 and 'x' give "i2_sx"; savedOffsetKey(1, 42, 'y') gives "1-42_sy".
    return QStringLiteral("i%1_s%2").arg(pane).arg(QLatin1Char(axis));
}

QString savedOffsetKey(int pane, int position, char axis)
{
    return QStringLiteral("%1-%2_s%3").arg(pane).arg(position).arg(QLatin1Char(axis));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A whole number: an optional sign, then decimal digits, or hexadecimal digits after "0x" or "$".
std::optional<int> parseInt(const QString& text)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('-') || text[pos] == QLatin1Char('+')))
        negative = text[pos++] == QLatin1Char('-');
    int base = 10;
    const QStringView rest = QStringView(text).sliced(pos);
    if (rest.startsWith(QLatin1Char('$'))) {
        base = 16;
        pos += 1;
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        pos += 2;
    }
    // Empty text, a lone sign, "$" or "0x" alone gives no number.
    if (pos == text.size())
        return std::nullopt;
    // The limit is 2147483648, allowed only with a minus sign, so "-2147483648" reads and
    // "2147483648" does not. Checking after each digit keeps the long long from overflowing.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        int digit;
        if (isAsciiDigit(c))
            digit = c.unicode() - '0';
        else if (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
            digit = c.toLower().unicode() - 'a' + 10;
        else
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit)
            return std::nullopt;
    }
    if (!negative && magnitude == kLimit)
        return std::nullopt;
    // For example, "-$10" and "-0x10" both give -16, while "1F" in decimal gives no number.
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// A decimal number: an optional sign, digits with '.' or ',' before the fraction (digits on at least
// one side), an optional exponent. A value beyond the double range counts as no number.
std::optional<double> parseDouble(const QString& text)
{
    std::string s;
    s.reserve(static_cast<size_t>(text.size()));
    qsizetype pos = 0;
    // Only ASCII characters are accepted, so narrowing each one to char loses nothing.
    const auto take = [&](auto accept) {
        int n = 0;
        for (; pos < text.size() && accept(text[pos]); ++pos, ++n)
            s += static_cast<char>(text[pos].unicode());
        return n;
    };
    const auto sign = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('+'); };
    // from_chars takes no '+'.
    if (pos < text.size() && sign(text[pos]) && text[pos++] == QLatin1Char('-'))
        s += '-';
    // "1,5" becomes "1.5"; ".5" and "5." read, but "." alone does not.
    int digits = take(isAsciiDigit);
    if (pos < text.size() && (text[pos] == QLatin1Char('.') || text[pos] == QLatin1Char(','))) {
        ++pos;
        s += '.';
        digits += take(isAsciiDigit);
    }
    if (digits == 0)
        return std::nullopt;
    if (pos < text.size() && (text[pos] == QLatin1Char('e') || text[pos] == QLatin1Char('E'))) {
        ++pos;
        s += 'e';
        if (pos < text.size() && sign(text[pos]))
            s += static_cast<char>(text[pos++].unicode());
        // An exponent needs digits, so "1e" and "1e+" give no number.
        if (take(isAsciiDigit) == 0)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Out-of-range text such as "1e400" makes from_chars fail, so it counts as absent.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int readInt(const TProfileFile& file, const QString& section, const QString& key, int defaultValue)
{
    const std::optional<QString> text = file.Value(section, key);
    return text ? parseInt(*text).value_or(defaultValue) : defaultValue;
}

// Only section CMP holds decimal values.
double readDouble(const TProfileFile& file, const QString& key, double defaultValue)
{
    const std::optional<QString> text = file.Value(kSection, key);
    return text ? parseDouble(*text).value_or(defaultValue) : defaultValue;
}

// The comment as the reader sees it: every "\\n" a line break, read from left to right in one pass.
QString unescapeComment(QStringView text)
{
    // The output is never longer than the input, so it is allocated at that size and truncated
    // after. The 4 characters a\nb become 3.
    QString out(text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    const QChar* from = text.constData();
    const QChar* const end = from + text.size();
    while (from < end) {
        if (*from == QLatin1Char('\\') && from + 1 < end && from[1] == QLatin1Char('n')) {
            *to++ = QLatin1Char('\n');
            from += 2;
        } else {
            *to++ = *from++;
        }
    }
    out.truncate(to - out.constData());
    return out;
}

} // namespace

bool ReadComparisonFile(const QString& path, TComparisonData& data, QString& error)
{
    TProfileFile file;
    if (!file.Load(path, error))
        return false;
    // Every field starts at its default, so a missing key keeps it.
    TComparisonData read;
    read.Zoom = readInt(file, kSection, QStringLiteral("zoom"), read.Zoom);
    read.X = readDouble(file, QStringLiteral("x"), read.X);
    read.Y = readDouble(file, QStringLiteral("y"), read.Y);
    for (int i = 0; i < kPaneCount; ++i) {
        read.Files[i] = file.ReadString(kSection, fileKey(i));
        read.Offsets[i] = QPoint(readInt(file, kSection, offsetKey(i, 'x'), 0), readInt(file, kSection, offsetKey(i, 'y'), 0));
        for (int p = 0; p < kSavedOffsetPositions; ++p)
            read.SavedOffset(i, p) = QPoint(readInt(file, kSavedSection, savedOffsetKey(i, p, 'x'), 0),
                                            readInt(file, kSavedSection, savedOffsetKey(i, p, 'y'), 0));
    }
    // An absent comment reads as an empty view and gives an empty string.
    read.Comment = unescapeComment(file.ValueView(kSection, QStringLiteral("comment")).value_or(QStringView()));
    data = std::move(read);
    return true;
}

bool WriteComparisonFile(const QString& path, const TComparisonData& data, QString& message)
{
    // SavedOffset uses at(), so a vector of another size is refused before anything is set.
    if (data.SavedOffsets.size() != static_cast<size_t>(kPaneCount * kSavedOffsetPositions)) {
        message = QStringLiteral("記憶したずれ量がそろっていないため、比較ファイルは保存しませんでした。");
        return false;
    }
    TProfileFile file;
    // A path that does not exist yet starts from an empty file.
    if (QFileInfo::exists(path) && !file.Load(path, message))
        return false;
    const auto write = [&](const QString& section, const QString& key, const QString& value) {
        return file.WriteString(section, key, value, message);
    };
    // A remembered offset of 0 is left out, but a key left from an earlier save is set to 0 so that
    // it does not bring back an offset that is gone.
    const auto writeSaved = [&](const QString& key, int value) {
        if (value == 0 && !file.Value(kSavedSection, key))
            return true;
        return write(kSavedSection, key, QString::number(value));
    };
    if (!write(kSection, QStringLiteral("zoom"), QString::number(data.Zoom)) ||
        !write(kSection, QStringLiteral("x"), FloatToStr(data.X)) ||
        !write(kSection, QStringLiteral("y"), FloatToStr(data.Y)))
        return false;
    for (int i = 0; i < kPaneCount; ++i) {
        if (!write(kSection, fileKey(i), data.Files[i])) {
            // A failed file-name write replaces Message with this sentence.
            message = QStringLiteral("画面 %1 のファイル名に改行が含まれているため、比較ファイルに保存できません。")
                        .arg(i + 1);
            return false;
        }
        if (!write(kSection, offsetKey(i, 'x'), QString::number(data.Offsets[i].x())) ||
            !write(kSection, offsetKey(i, 'y'), QString::number(data.Offsets[i].y())))
            return false;
        for (int p = 0; p < kSavedOffsetPositions; ++p) {
            const QPoint& offset = data.SavedOffset(i, p);
            if (!writeSaved(savedOffsetKey(i, p, 'x'), offset.x()) || !writeSaved(savedOffsetKey(i, p, 'y'), offset.y()))
                return false;
        }
    }
    // Save runs only after every key was set; any earlier failure returns before it.
    return file.Save(path, message);
}

QString MemoText(const QString& comment)
{
    QString shown;
    bool cut = false;
    qsizetype from = 0;
    // Using <= makes a trailing '\n' yield a last empty line, so "ab\n" stays "ab\n". An empty
    // comment gives "".
    for (int line = 0; from <= comment.size(); ++line) {
        // Reaching a 101st line marks the text as cut, even when that line is the empty one after
        // a final '\n'.
        if (line == kMemoLines) {
            cut = true;
            break;
        }
        qsizetype end = comment.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = comment.size();
        if (end - from > kMemoLineChars)
            cut = true;
        if (line > 0)
            shown += QLatin1Char('\n');
        // A long line keeps its first kMemoLineChars characters.
        shown += QStringView(comment).mid(from, std::min<qsizetype>(end - from, kMemoLineChars));
        from = end + 1;
    }
    if (cut)
        shown += QStringLiteral("\n（コメントが長いため一部だけを表示しています。ファイルのコメントは保存しても元のまま残ります。）");
    return shown;
}
