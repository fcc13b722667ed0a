/*
 * Reads profile text through a descriptor from OpenUserFile, caps its size and line count, decodes
 * it as UTF-8 or else Shift_JIS, and keeps every line verbatim in a std::list. parse then indexes
 * the first section of each lower-case name and the first line of each key as iterators into that
 * list; list insertions leave those iterators valid, so WriteString can rewrite a key's line in
 * place or insert a new one after its section's Last. Bytes joins the lines with the line end seen
 * at load and restores the BOM, and Save refuses whatever Load would refuse before writing through
 * WriteFileSafely.
 */
#include "compare/core/ProfileFile.h"

#include "metadata/JConvert.h"
#include "platform/SafeFile.h"
#include "platform/UserFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <unistd.h>

namespace {

// Matched only at the very start of the content; SetBytes drops these three bytes before decoding,
// so they never become a character of the first line.
constexpr char kBom[] = "\xEF\xBB\xBF";

// No '\n' here: lines are already split at it, so only blanks inside a line are trimmed, '\r'
// among them.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\v' || u == '\f';
}

QStringView trimmed(QStringView s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.sliced(from, to - from);
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The section a header line names, or none when the line is no header.
std::optional<QStringView> sectionName(QStringView line)
{
    const QStringView t = trimmed(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // The last ']' ends the name, so "[a]b]" names "a]b"; a '[' with no ']' gives none, and "[]"
    // gives an empty name.
    const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
    if (close < 1)
        return std::nullopt;
    return trimmed(t.sliced(1, close - 1));
}

// The key of a key line, or none when the line holds no key. A line starting with ';' is a comment.
std::optional<QStringView> keyName(QStringView line)
{
    const QStringView t = trimmed(line);
    if (t.startsWith(QLatin1Char(';')))
        return std::nullopt;
    // Only the first '=' splits, so "k=a=b" has key "k" and value "a=b"; a line such as "=x" has
    // an empty key and holds none.
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    const QStringView key = trimmed(t.first(eq));
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

QStringView valueOf(QStringView keyLine)
{
    // Only called on lines that keyName accepted, so an '=' is always found here.
    QStringView v = trimmed(keyLine.sliced(keyLine.indexOf(QLatin1Char('=')) + 1));
    // One matching pair is taken off: "'x'" gives x, while "'x\"" and a lone quote stay as they
    // are.
    if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return v;
}

// The value as written after '=': quoted when reading would otherwise trim it or take quotes off it.
QString valueText(const QString& value)
{
    // For example " a" is written "\" a\"", and "\"x\"" is written "\"\"x\"\"", which reads back
    // as "\"x\""; an empty value is written bare.
    const bool needsQuotes = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                                  (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front()));
    return needsQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

bool hasLineBreakOrNul(const QString& s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.isNull())
            return true;
    return false;
}

QString quoted(const QString& path)
{
    return QStringLiteral("「") + path + QStringLiteral("」");
}

QString readError(const QString& path, int error)
{
    switch (error) {
    // EINVAL is reported as a file that is not a regular one; every other error gets the system's
    // text.
    case ENOENT:
        return QStringLiteral("%1がありません。").arg(quoted(path));
    case EINVAL:
        return QStringLiteral("%1は通常のファイルではありません。").arg(quoted(path));
    default:
        return QStringLiteral("%1を読み込めません（%2）。").arg(quoted(path), SystemErrorText(error));
    }
}

QString tooLargeError(const QString& path)
{
    return QStringLiteral("%1は %2 MiB を超えるため読み込みません。")
        .arg(quoted(path))
        .arg(TProfileFile::kMaxFileSize / (1024 * 1024));
}

qsizetype lineCount(const QByteArray& bytes)
{
    // A last line without a break still counts: "a\nb" has 2 lines, "a\n" has 1 and an empty file
    // has 0.
    return bytes.count('\n') + (bytes.endsWith('\n') || bytes.isEmpty() ? 0 : 1);
}

} // namespace

void TProfileFile::clear()
{
    m_sections.clear();
    m_lines.clear();
    // A file that was never loaded is written with CR LF line ends.
    m_crlf = true;
    m_bom = false;
}

bool TProfileFile::Load(const QString& path, QString& error)
{
    // Cleared first, so every failing return below leaves the object holding an empty file.
    clear();
    std::int64_t size = 0;
    const int fd = OpenUserFile(path, &size);
    if (fd < 0) {
        error = readError(path, errno);
        return false;
    }
    QFile file;
    // From here on the QFile owns the descriptor and closes it on every return; reading still goes
    // through ::read on the descriptor.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = readError(path, EIO);
        return false;
    }
    // The size measured at open is checked before the large buffer is made.
    if (size > kMaxFileSize) {
        error = tooLargeError(path);
        return false;
    }
    // One byte more than allowed shows a file that grew since it was measured. Read straight into
    // one buffer: its pages are taken only as far as the file fills them.
    QByteArray bytes(kMaxFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        // A read interrupted by a signal is retried; 0 means end of file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = readError(path, errno);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // Got exceeds the limit only when the file grew past it after it was measured.
    if (bytes.size() > kMaxFileSize) {
        error = tooLargeError(path);
        return false;
    }
    // The size has already passed, so a refusal here can only be for the line count.
    if (!SetBytes(bytes)) {
        error = QStringLiteral("%1は %2 行を超えるため読み込みません。").arg(quoted(path)).arg(kMaxLines);
        return false;
    }
    return true;
}

bool TProfileFile::Save(const QString& path, QString& message) const
{
    // What Load would refuse is not written: the file stays as it was.
    const QByteArray bytes = Bytes();
    // Bytes ends every line, so the written file has exactly m_lines.size() lines, which is what
    // Load would count.
    if (static_cast<qint64>(m_lines.size()) > kMaxLines || bytes.size() > kMaxFileSize) {
        message = QStringLiteral("%1は %2 行または %3 MiB を超えるため保存できません。")
                    .arg(quoted(path))
                    .arg(kMaxLines)
                    .arg(kMaxFileSize / (1024 * 1024));
        return false;
    }
    // An existing file is replaced; a new one never replaces a file that appeared meanwhile.
    const TSafeResult r = WriteFileSafely(path, bytes, QFileInfo(path).exists());
    if (r.Ok()) {
        message = r.Message; // done; a note when not yet safely on the disk
        return true;
    }
    message = QStringLiteral("%1を保存できません: %2").arg(quoted(path), r.Message);
    return false;
}

bool TProfileFile::SetBytes(const QByteArray& bytes)
{
    clear();
    if (bytes.size() > kMaxFileSize || lineCount(bytes) > kMaxLines)
        return false;
    QByteArrayView content(bytes);
    // The BOM is remembered only so that Bytes can write it again.
    m_bom = content.startsWith(QByteArrayView(kBom));
    if (m_bom)
        content = content.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(content);
    // Any invalid UTF-8 anywhere makes the whole content be decoded again as Shift_JIS.
    if (utf8.hasError())
        text = SjisToQString(content.toByteArray());
    parse(text);
    return true;
}

void TProfileFile::parse(const QString& text)
{
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    // No line break at all gives CR LF; an empty first line ("\n...") gives LF, since there is no
    // character before the break.
    m_crlf = firstBreak < 0 || (firstBreak > 0 && text[firstBreak - 1] == QLatin1Char('\r'));

    TSection* section = nullptr; // the section being read; none before the first and in repeated ones
    qsizetype start = 0;
    // Text ending with '\n' gives no extra empty line, and since Bytes ends every line, "a\nb" is
    // written back as "a\nb\n".
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        // The CR before LF belongs to the line end and is not kept in the line.
        if (end > start && text[end - 1] == QLatin1Char('\r'))
            --end;
        const TLineIt line = m_lines.insert(m_lines.end(), text.sliced(start, end - start));
        start = next;

        if (const auto name = sectionName(*line)) {
            const QString lower = name->toString().toLower();
            // A repeated section name sets the section to none, so its lines are kept but never
            // indexed or changed.
            section = m_sections.contains(lower) ? nullptr : &m_sections[lower];
            if (section)
                section->Last = line;
            continue;
        }
        // Blank lines and lines before the first section are kept but never move Last, so a key
        // appended later goes before a section's trailing blank lines.
        if (!section || trimmed(*line).isEmpty())
            continue;
        // Comment and junk lines inside a section do move Last.
        section->Last = line;
        if (const auto key = keyName(*line)) {
            const QString lower = key->toString().toLower();
            // Only the first line of a repeated key is indexed; later ones stay in the file
            // unread.
            if (!section->Keys.contains(lower))
                section->Keys.insert(lower, line);
        }
    }
}

QByteArray TProfileFile::Bytes() const
{
    const QLatin1StringView lineEnd(m_crlf ? "\r\n" : "\n");
    QString text;
    qsizetype size = 0;
    for (const QString& line : m_lines)
        size += line.size() + lineEnd.size();
    // Reserved from the summed sizes so that appending never regrows the string.
    text.reserve(size);
    for (const QString& line : m_lines) {
        text += line;
        text += lineEnd;
    }
    QByteArray bytes = m_bom ? QByteArray(kBom) : QByteArray();
    // Always written as UTF-8, also when the file was read as Shift_JIS.
    bytes += text.toUtf8();
    return bytes;
}

std::optional<QStringView> TProfileFile::ValueView(const QString& section, const QString& key) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.cend())
        return std::nullopt;
    const auto k = s->Keys.constFind(key.toLower());
    if (k == s->Keys.cend())
        return std::nullopt;
    // K holds a list iterator, so the double dereference gives the key's line text.
    return valueOf(**k);
}

std::optional<QString> TProfileFile::Value(const QString& section, const QString& key) const
{
    const std::optional<QStringView> v = ValueView(section, key);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

QString TProfileFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return Value(section, key).value_or(defaultValue);
}

bool TProfileFile::WriteString(const QString& section, const QString& key, const QString& value, QString& error)
{
    if (hasLineBreakOrNul(value)) {
        error = QStringLiteral("「%1」の値に改行または NUL が含まれているため保存できません。").arg(key);
        return false;
    }
    // Names read back only when they carry no blanks at their ends and no character that ends them.
    const bool sectionOk = !section.isEmpty() && !hasLineBreakOrNul(section) && trimmed(section) == section &&
                           !section.contains(QLatin1Char(']'));
    const bool keyOk = !key.isEmpty() && !hasLineBreakOrNul(key) && trimmed(key) == key &&
                       !key.contains(QLatin1Char('=')) && !key.startsWith(QLatin1Char('[')) &&
                       !key.startsWith(QLatin1Char(';'));
    if (!sectionOk || !keyOk) {
        error = QStringLiteral("セクション「%2」の「%1」は保存できる名前ではありません。").arg(key, section);
        return false;
    }

    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    const QString line = key + QLatin1Char('=') + valueText(value);
    const QString sectionLower = section.toLower();
    auto s = m_sections.find(sectionLower);
    // A missing section gets its header at the end of the file, which is also its Last.
    if (s == m_sections.end()) {
        s = m_sections.insert(sectionLower, TSection{});
        s->Last = m_lines.insert(m_lines.end(), header);
    }
    const QString keyLower = key.toLower();
    if (const auto k = s->Keys.find(keyLower); k != s->Keys.end()) {
        QString& old = **k;
        // The key is spelled as the file has it, but its surrounding blanks and those around '='
        // are dropped: "  Size = 3" becomes "Size=" plus the new value.
        old = keyName(old)->toString() + QLatin1Char('=') + valueText(value);
        return true;
    }
    // The new line goes right after Last and becomes the new Last, so keys added one after another
    // keep their order.
    s->Last = m_lines.insert(std::next(s->Last), line);
    s->Keys.insert(keyLower, s->Last);
    return true;
}
