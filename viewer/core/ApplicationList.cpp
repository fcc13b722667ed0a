/*
 * Holds the user's tool list, capped at MaxApplications, and reads a desktop entry's title and
 * program. A tool is started detached, without a shell, and gets only the picture's absolute path
 * as its argument. Exec is unescaped before its first word is taken, and a bare program name is
 * looked up on the PATH.
 */
#include "viewer/core/ApplicationList.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A desktop entry is a small text file; anything larger is not read.
constexpr qint64 kMaxDesktopEntrySize = 1 << 20;

// The escapes of a string value: \s, \n, \t, \r and \\.
QString UnescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps both characters, so "\x" stays "\x".
        default: out += c; out += n; break;
        }
    }
    return out;
}

// The first word of an Exec value: up to the first space, or a double-quoted word in which a
// backslash takes the next character as it stands. Empty for an unterminated quote.
QString FirstExecWord(const QString& exec)
{
    const QString s = exec.trimmed();
    if (!s.startsWith(QLatin1Char('"')))
        return s.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    QString word;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('"'))
            return word;
        // A backslash lets a quote into the word without ending it.
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size())
            ++i;
        word += s[i];
    }
    // A quote that never closes gives an empty word, and ReadDesktopEntry then returns nothing.
    return {};
}

} // namespace

bool TApplicationList::Add(const TApplicationData& tool)
{
    // Once 101 tools are listed, Add refuses further tools.
    if (Full())
        return false;
    Items.push_back(tool);
    return true;
}

bool TApplicationList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return false;
    Items.erase(Items.begin() + index);
    return true;
}

bool IsDesktopEntryPath(const QString& path) { return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive); }

std::optional<TDesktopEntry> ReadDesktopEntry(const QString& path)
{
    QFile file(path);
    // Reading at most one byte past the limit catches a file that grew after its size was checked.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDesktopEntrySize)
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxDesktopEntrySize + 1);
    if (bytes.size() > kMaxDesktopEntrySize)
        return std::nullopt;
    bool inEntry = false;
    bool seenName = false, seenExec = false;
    QString name, exec;
    for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the entry group, so keys under it are ignored.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inEntry || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The first of a repeated key holds.
        if (key == QLatin1String("Name") && !seenName) {
            seenName = true;
            name = UnescapeValue(value);
        } else if (key == QLatin1String("Exec") && !seenExec) {
            seenExec = true;
            exec = UnescapeValue(value);
        }
    }
    QString program = FirstExecWord(exec);
    if (program.isEmpty())
        return std::nullopt;
    // A name with no slash is looked up on the PATH and is left as it stands if it is not found.
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty())
            program = found;
    }
    // Name is empty when the group has no Name key.
    return TDesktopEntry{name, program};
}

QStringList ToolArguments(const QString& file)
{
    if (file.isEmpty())
        return {};
    // QFileInfo resolves a relative name against the current directory.
    return {QFileInfo(file).absoluteFilePath()};
}

bool StartApplication(const QString& program, const QString& file)
{
    if (program.isEmpty())
        return false;
    // An argument list with no shell keeps a path with spaces as one argument.
    return QProcess::startDetached(program, ToolArguments(file));
}
