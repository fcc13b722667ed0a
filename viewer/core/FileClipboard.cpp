#include "viewer/core/FileClipboard.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace {

// Every byte outside this set is percent-encoded, including every byte of 0x80 or above, so the
// URL is plain ASCII whatever the name's encoding.
bool KeptInPath(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '/':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '@':
        return true;
    default:
        return false;
    }
}

// Returns -1 for anything but a hex digit, so the caller can reject the escape; upper and lower
// case are both accepted.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A relative path is joined to the current folder as encoded bytes: "a.jpg" under "/home/u" gives
// "/home/u/a.jpg". The slash test avoids a doubled slash when the current folder is "/".
QByteArray Absolute(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    QByteArray folder = QFile::encodeName(QDir::currentPath());
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + path;
}

QList<QByteArray> NativeOf(const QStringList& paths)
{
    QList<QByteArray> native;
    native.reserve(paths.size());
    for (const QString& p : paths)
        native << QFile::encodeName(p);
    return native;
}

// A text form as far as its first NUL: some programs send the C string with its end.
QByteArray UpToNul(const QByteArray& text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

// The lines of a text form: CR LF or LF ends a line, white space around a URL is dropped, empty
// lines are skipped, and so are the URI list's comment lines.
QList<QByteArray> Lines(const QByteArray& text, bool comments)
{
    QList<QByteArray> lines;
    // UpToNul runs first, so any URLs after a NUL are dropped; trimming also removes the CR of a
    // CR LF line end.
    for (const QByteArray& raw : UpToNul(text).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || (comments && line.startsWith('#')))
            continue;
        lines << line;
    }
    return lines;
}

void AddUrls(TClipboardFiles& files, const QList<QByteArray>& urls)
{
    for (const QByteArray& url : urls) {
        // An empty result marks the entry as rejected. No valid local path can decode to empty
        // bytes, because a path must start with '/'.
        const QByteArray path = NativePathOfFileUrl(url);
        if (path.isEmpty()) {
            files.Rejected << url;
            continue;
        }
        files.NativePaths << path;
        const QString name = QFile::decodeName(path);
        // Paths gets only the names that survive decoding and encoding again, so it can be shorter
        // than NativePaths but keeps the same order.
        if (QFile::encodeName(name) == path)
            files.Paths << name;
    }
}

} // namespace

QByteArray FileUrlOfNativePath(const QByteArray& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray url("file://");
    // The reserve covers the worst case, where every byte becomes three characters.
    url.reserve(url.size() + path.size() * 3);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (KeptInPath(c)) {
            url += ch;
        } else {
            // A space byte 0x20 gives high nibble 2 and low nibble 0, so it is written "%20".
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

QByteArray NativePathOfFileUrl(const QByteArray& url)
{
    static constexpr char kScheme[] = "file:";
    // The scheme is compared without regard to case, so "FILE:/x" is accepted.
    if (url.size() < 5 || qstrnicmp(url.constData(), kScheme, 5) != 0)
        return {};
    // A raw '?' or '#' anywhere in the URL, even inside the host, rejects the whole entry.
    if (url.contains('?') || url.contains('#'))
        return {};
    QByteArray rest = url.mid(5);
    if (rest.startsWith("//")) {
        // An authority: only this machine, named or not.
        const qsizetype slash = rest.indexOf('/', 2);
        if (slash < 0)
            return {};
        const QByteArray host = rest.mid(2, slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost")
            return {};
        rest = rest.mid(slash);
    }
    // This accepts the one-slash form "file:/tmp" and rejects "file:tmp".
    if (!rest.startsWith('/'))
        return {};

    QByteArray path;
    path.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // An escape needs two characters after '%'. For rest "/a%4" the '%' is at index 2 and
            // 2+2 >= 4, so the entry is rejected.
            if (i + 2 >= rest.size())
                return {};
            const int high = HexValue(rest[i + 1]), low = HexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return {};
            // For example "%41" gives 4*16+1 = 65, which is 'A'.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // The check covers both literal and decoded bytes, because a path holding a NUL cannot be
        // passed on as a C string.
        if (c == '\0')
            return {};
        path += c;
    }
    return path;
}

void SetClipboardFiles(QMimeData& data, const QStringList& paths, bool cut)
{
    SetClipboardNativeFiles(data, NativeOf(paths), cut);
}

void SetClipboardNativeFiles(QMimeData& data, const QList<QByteArray>& paths, bool cut)
{
    QByteArray uriList;
    // The GNOME list starts with its verb and puts '\n' before each URL, so it has no line end
    // after the last one. Empty paths are left out of both lists.
    QByteArray gnome(cut ? "cut" : "copy");
    for (const QByteArray& path : paths) {
        if (path.isEmpty())
            continue;
        const QByteArray url = FileUrlOfNativePath(Absolute(path));
        uriList += url + "\r\n";
        gnome += '\n' + url;
    }
    data.setData(QString::fromLatin1(kUriListMime), uriList);
    data.setData(QString::fromLatin1(kGnomeCopiedFilesMime), gnome);
    data.setData(QString::fromLatin1(kKdeCutSelectionMime), cut ? QByteArray("1") : QByteArray("0"));
}

TClipboardFiles ClipboardFiles(const QMimeData& data)
{
    TClipboardFiles files;
    const QString gnomeMime = QString::fromLatin1(kGnomeCopiedFilesMime);
    // When the GNOME form's first line is neither "copy" nor "cut", that form is ignored and the
    // URI list is read instead.
    if (data.hasFormat(gnomeMime)) {
        // The first line says what to do; only the line ends of the URLs are taken loosely.
        QList<QByteArray> lines = Lines(data.data(gnomeMime), false);
        if (!lines.isEmpty() && (lines.front() == "copy" || lines.front() == "cut")) {
            files.Cut = lines.front() == "cut";
            lines.removeFirst();
            AddUrls(files, lines);
            return files;
        }
    }
    const QString uriMime = QString::fromLatin1(kUriListMime);
    if (!data.hasFormat(uriMime))
        return files;
    AddUrls(files, Lines(data.data(uriMime), true));
    const QString kdeMime = QString::fromLatin1(kKdeCutSelectionMime);
    // The flag counts only when it is exactly "1" once cut at a NUL and trimmed; anything else
    // means copy.
    files.Cut = data.hasFormat(kdeMime) && UpToNul(data.data(kdeMime)).trimmed() == "1";
    return files;
}

bool OffersFiles(const QMimeData& data)
{
    const QStringList formats = data.formats();
    return formats.contains(QLatin1String(kGnomeCopiedFilesMime)) || formats.contains(QLatin1String(kUriListMime));
}

QList<TEntryNotTaken> EntriesNotTaken(const TClipboardFiles& files)
{
    QList<TEntryNotTaken> entries;
    for (const QByteArray& url : files.Rejected) {
        // Shown with its escapes decoded where they make UTF-8; the URL as it came otherwise.
        const QUrl parsed = QUrl::fromEncoded(url);
        const QString shown = parsed.isValid() ? parsed.toDisplayString() : QString::fromUtf8(url);
        entries.append({shown, QStringLiteral("このコンピュータのファイルを指していません")});
    }
    QStringList readable = files.Paths;
    for (const QByteArray& path : files.NativePaths) {
        // Paths is an in-order subsequence of NativePaths, so one pass can match them. A native
        // path that does not equal the next readable name is one whose name QString cannot hold.
        if (!readable.isEmpty() && QFile::encodeName(readable.front()) == path) {
            readable.removeFirst();
            continue;
        }
        entries.append({QFile::decodeName(path), QStringLiteral("名前が UTF-8 でないため扱えません")});
    }
    return entries;
}

Qt::DropAction FileDropAction(Qt::KeyboardModifiers keys, Qt::DropActions allowed, bool ownDragUnderWay)
{
    if (ownDragUnderWay)
        return Qt::IgnoreAction;
    const bool shift = keys.testFlag(Qt::ShiftModifier), ctrl = keys.testFlag(Qt::ControlModifier);
    // Shift and Ctrl pressed together match neither branch and fall through to the default order.
    if (shift && !ctrl && allowed.testFlag(Qt::MoveAction))
        return Qt::MoveAction;
    if (ctrl && !shift && allowed.testFlag(Qt::CopyAction))
        return Qt::CopyAction;
    // The default prefers a move, then a copy, then a link, taking the first one the source
    // allows.
    for (const Qt::DropAction action : {Qt::MoveAction, Qt::CopyAction, Qt::LinkAction})
        if (allowed.testFlag(action))
            return action;
    return Qt::IgnoreAction;
}

bool FileDragStarts(const QPoint& pressed, const QPoint& now)
{
    // The move must be strictly greater than the distance on either axis: 16 pixels across does
    // not start a drag, 17 does.
    return qAbs(now.x() - pressed.x()) > kFileDragDistance || qAbs(now.y() - pressed.y()) > kFileDragDistance;
}
