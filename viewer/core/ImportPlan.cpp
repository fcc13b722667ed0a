/*
 * Plans an import from a source folder without writing anything. TSourceScan walks the tree in
 * byte-sorted name order and collects regular files, and links to them, that pass the extension
 * filter; a file or row limit stops it and sets TooManyFiles. PlanImport then reads metadata for
 * all candidates in parallel, and builds each row's new name and its sub-folder parts in scan
 * order. It fills the period and job-time placeholders only after every row is seen, because the
 * period spans all rows. PlanTargets then joins destination, sub-folder and name, and marks
 * targets that leave the destination, repeat an earlier row or already exist.
 */
#include "viewer/core/ImportPlan.h"

#include "formats/ExifReader.h"
#include "platform/ParallelChunks.h"
#include "viewer/core/FileRename.h"
#include "viewer/core/ImageCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QImage>
#include <algorithm>
#include <array>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {
// Used as the component whenever cleaning leaves nothing, and as the single level part of an
// unclassified row under folderop1.
const QString kOthers = QStringLiteral("Others");
const QString kPeriodPlaceholder = QStringLiteral("%lama%");
const QString kJobDateTimePlaceholder = QStringLiteral("%job_datetime%");
const QString kJobDatePlaceholder = QStringLiteral("%job_date%");

// Appends '/' only when it is missing, so "a" and "a/" both give "a/".
QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A wall-clock time: the fields of Local, kept with the UTC spec.
QDateTime wallClock(const QDateTime& local) { return QDateTime(local.date(), local.time(), Qt::UTC); }

// A file of the source that passed the extension filter.
struct TCandidate {
    QString Folder;        // with a trailing '/'
    QStringList Relative;  // the folders below the source
    QString Name;
    std::int64_t Size = 0;
    QDateTime Modified;    // wall clock
};

// What the levels and the new name take from a file's metadata.
struct TFileFacts {
    QString Maker, Model, Kind;
    QDateTime Shot; // wall clock; the file's modification time when the metadata gives none
};

// Walks the source in name order, each folder where its name falls among the files.
class TSourceScan {
public:
    // The plan is held by reference, so FilesSeen, Unreadable and TooManyFiles are counted
    // straight into it.
    TSourceScan(const TCopySettings& s, const TImportLimits& limits, TImportPlan& plan)
        : m_all(s.AllFiles()), m_list(s.ExtensionList()), m_limits(limits), m_plan(plan)
    {
    }

    // Sub-folders are entered where their names sort among the files, so Found is in depth-first
    // name order; once stop() runs, every level of the recursion returns without reading more.
    void Scan(const QString& folder, const QStringList& relative)
    {
        if (m_stop)
            return;
        const QByteArray base = QFile::encodeName(folder);
        std::vector<QByteArray> names;
        // A folder that cannot be opened yields no names and is passed over silently.
        if (DIR* dir = ::opendir(base.constData())) {
            while (const dirent* e = ::readdir(dir)) {
                const QByteArray n(e->d_name);
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            ::closedir(dir);
        }
        // Sorting the raw bytes makes the order independent of readdir, e.g. "B.jpg" (0x42) comes
        // before "a.jpg" (0x61).
        std::sort(names.begin(), names.end());
        for (const QByteArray& raw : names) {
            if (m_stop)
                return;
            const QByteArray path = base + raw;
            struct stat st {};
            // lstat shows a link as a link, not as its target; entries that vanished since readdir
            // are skipped.
            if (::lstat(path.constData(), &st) != 0)
                continue;
            // Taken from lstat, so a link to a folder is never a folder here; after the stat below
            // it is not a regular file either and is dropped.
            const bool isFolder = S_ISDIR(st.st_mode);
            // Links are followed to files only: a linked folder could lead back into the source.
            if (!isFolder && S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0)
                continue;
            if (!isFolder && !S_ISREG(st.st_mode))
                continue; // devices, pipes and sockets are no files to import
            // Every regular file counts, before the name and extension checks; folders do not.
            // With MaxFiles 1000 the 1001st file stops the whole scan.
            if (!isFolder && ++m_plan.FilesSeen > m_limits.MaxFiles) {
                stop();
                return;
            }
            const QString name = QFile::decodeName(raw);
            // A name must give back the same bytes after decoding and encoding again.
            if (QFile::encodeName(name) != raw) {
                ++m_plan.Unreadable; // cannot be addressed through the rest of the program
                continue;
            }
            if (isFolder) {
                // The folder's name is added to relative, so every file below it records its path
                // from the source root.
                Scan(folder + name + QLatin1Char('/'), relative + QStringList{name});
                continue;
            }
            // A name without a dot has an empty extension, which ExtensionInList always rejects.
            if (!m_all && !ExtensionInList(m_list, extensionOf(name)))
                continue;
            // Checked before the push, so Found never exceeds MaxRows; the next matching file
            // after that sets TooManyFiles.
            if (static_cast<qsizetype>(Found.size()) >= m_limits.MaxRows) {
                stop();
                return;
            }
            TCandidate c;
            c.Folder = folder;
            c.Relative = relative;
            c.Name = name;
            c.Size = static_cast<std::int64_t>(st.st_size);
            // Only whole seconds are kept. They are read as local time, then relabelled UTC by
            // wallClock.
            c.Modified = wallClock(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec)));
            Found.push_back(std::move(c));
        }
    }

    std::vector<TCandidate> Found;

private:
    // Takes the text from the last dot and lower-cases it: "a.Tar.JPG" gives ".jpg", and "README"
    // gives an empty string.
    static QString extensionOf(const QString& name)
    {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 ? name.mid(dot).toLower() : QString();
    }
    void stop()
    {
        m_stop = true;
        m_plan.TooManyFiles = true;
    }

    bool m_all;
    QString m_list;
    TImportLimits m_limits;
    TImportPlan& m_plan;
    bool m_stop = false;
};

// Metadata is read only when readMetadata is set. In every case, Shot falls back to the
// modification time when no valid Exif date was found.
TFileFacts readFacts(const TCandidate& c, bool readMetadata)
{
    TFileFacts f;
    if (readMetadata) {
        auto exif = std::make_unique<TExifData>();
        QImage thumb; // the reader's thumbnail is not used here
        TResourceBlock block;
        try {
            ReadExifData(c.Folder + c.Name, thumb, block, *exif);
        } catch (...) {
            *exif = TExifData(); // a failed read leaves the file without metadata
        }
        f.Maker = GetExifText(271, *exif);
        f.Model = GetIFDText(272, exif->IFD0);
        // Kind stays empty for fkNone and fkBadIfd, so such files become "Others" at a kind level.
        if (exif->FileKind != fkNone && exif->FileKind != fkBadIfd)
            f.Kind = KindName(exif->FileKind);
        QString text;
        // The first non-empty text of the three tags wins, in this order; if all are empty the
        // parsed date is invalid.
        for (int tag : {36867, 36868, 306}) {
            text = GetExifText(tag, *exif);
            if (!text.isEmpty())
                break;
        }
        f.Shot = ExifDateToDateTime(text);
    }
    if (!f.Shot.isValid())
        f.Shot = c.Modified;
    return f;
}

// One component of a planned sub-folder: a text, or a placeholder filled in when the scan is done.
struct TPart {
    QString Text;
    int Placeholder = flNone; // flPeriod, flJobDateTime or flJobDate
};

// Sanitizes, then cleans, so the result is never empty: it is "Others" instead.
QString folderComponent(const QString& text) { return CleanPathComponent(SanitizeFolderPath(text)); }

// Cuts Text to at most MaxBytes bytes of UTF-8, on a character boundary.
QString cutToBytes(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0, i = 0;
    while (i < text.size()) {
        // A valid surrogate pair is one code point of two units and 4 bytes; a lone surrogate
        // counts as one unit of 3 bytes.
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : text.at(i).unicode();
        const int units = c > 0xFFFF ? 2 : 1;
        const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops before the first character that would overflow: "aé" with maxBytes 2 gives "a",
        // since 1 + 2 > 2.
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        i += units;
    }
    return text.left(i);
}

qsizetype utf8Length(const QString& text) { return text.toUtf8().size(); }
} // namespace

bool ExtensionInList(const QString& list, const QString& ext)
{
    if (ext.isEmpty())
        return false;
    // Each non-empty item must equal ext without its dot, case-sensitively: ".jpg" matches the
    // item "jpg" but not "JPG", and ".jpeg" matches neither.
    for (const QStringView item : QStringView(list).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (ext.size() == item.size() + 1 && ext.startsWith(QLatin1Char('.')) && QStringView(ext).mid(1) == item)
            return true;
    return false;
}

QDateTime ExifDateToDateTime(const QString& text)
{
    QString t = text;
    // Trailing NUL characters are dropped before parsing.
    while (t.endsWith(QChar(0)))
        t.chop(1);
    const QStringList halves = t.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty text, or more than two space-separated halves, is no date.
    if (halves.isEmpty() || halves.size() > 2)
        return {};
    // Fields of 1 to Most digits between colons, Least to 3 of them.
    auto fields = [](const QString& s, int least, int firstMost, std::array<int, 3>& out) {
        const QStringList parts = s.split(QLatin1Char(':'));
        if (parts.size() < least || parts.size() > 3)
            return false;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString& p = parts[i];
            // The first field may have up to firstMost digits, the others up to two; the time half
            // "12:5" gives hours 12, minutes 5 and seconds 0.
            if (p.isEmpty() || p.size() > (i == 0 ? firstMost : 2))
                return false;
            for (const QChar c : p)
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return false;
            out[static_cast<size_t>(i)] = p.toInt();
        }
        return true;
    };
    // h stays all zero without a time half, and its third field stays zero when the seconds are
    // left out.
    std::array<int, 3> d {}, h {};
    if (!fields(halves[0], 3, 4, d) || (halves.size() == 2 && !fields(halves[1], 2, 2, h)))
        return {};
    const QDate date(d[0], d[1], d[2]);
    const QTime time(h[0], h[1], h[2]);
    // A zero year, an impossible month or day, or an out-of-range hour, minute or second gives an
    // invalid result.
    if (d[0] == 0 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

namespace {
// Text without the characters of Removed, its spaces turned into '_'.
QString WithoutCharacters(const QString& text, QStringView removed)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (removed.contains(c))
            continue;
        // Spaces are tested against Removed first, then turned into '_'.
        out += c == QLatin1Char(' ') ? QLatin1Char('_') : c;
    }
    return out;
}
} // namespace

// Folder components also lose '.', so "v1.2" becomes "v12"; file names keep their full stops for
// the extension.
QString SanitizeFolderPath(const QString& component) { return WithoutCharacters(component, u"/\"*,.:;<>?|"); }

QString SanitizeFileName(const QString& name) { return WithoutCharacters(name, u"/\"*,:;<>?\\|"); }

namespace {
// CleanPathComponent without the "Others" for an empty result.
QString cleanComponent(const QString& text, bool fileName)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Drops both slashes, the C0 controls, DEL and the C1 controls.
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            continue;
        out += c;
    }
    qsizetype lead = 0;
    // Leading dots go after the removals, so "../x" first loses its slash ("..x") and then ends as
    // "x".
    while (lead < out.size() && out.at(lead) == QLatin1Char('.'))
        ++lead;
    out.remove(0, lead);
    // When a file name is too long and has a dot after its first character, the extension is kept
    // and the stem is cut to the bytes left. If no stem remains, or the text is a folder name, the
    // whole text is cut instead.
    if (utf8Length(out) > kMaxFileNameBytes) {
        const qsizetype dot = fileName ? out.lastIndexOf(QLatin1Char('.')) : -1;
        const QString ext = dot > 0 ? out.mid(dot) : QString();
        const qsizetype extBytes = utf8Length(ext);
        const QString stem = ext.isEmpty() ? QString() : cutToBytes(out.left(dot), kMaxFileNameBytes - extBytes);
        out = stem.isEmpty() ? cutToBytes(out, kMaxFileNameBytes) : stem + ext;
    }
    return out;
}
} // namespace

QString CleanPathComponent(const QString& text, bool fileName)
{
    const QString out = cleanComponent(text, fileName);
    return out.isEmpty() ? kOthers : out;
}

QString FormatRunningNumber(std::int64_t number, int digits)
{
    // More digits than a name can hold make no name; a broken setting cannot ask for them.
    digits = std::clamp(digits, 0, static_cast<int>(kMaxFileNameBytes));
    // Only the magnitude is padded and the sign goes in front: -7 with 3 digits gives "-007".
    const QString n = QString::number(number < 0 ? -number : number).rightJustified(digits, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + n : n;
}

QString MakeNewFileName(const TCopySettings& s, const QDateTime& shot, const QString& model, std::int64_t number,
                        const QString& ext)
{
    // file_start is the digit count here.
    const QString num = FormatRunningNumber(number, s.file_start);
    QString stem;
    if (s.file_datetime)
        stem = shot.toString(QStringLiteral("yyyyMMdd_HHmm"));
    if (s.file_model) {
        if (!stem.isEmpty())
            stem += QLatin1Char('_');
        stem += model;
    }
    QString name;
    // With stem "X", number 12 and 3 digits, a nonzero file_numtype gives "X_012", and zero gives
    // "012_X".
    if (stem.isEmpty())
        name = num;
    else if (s.file_numtype != 0)
        name = stem + QLatin1Char('_') + num;
    else
        name = num + QLatin1Char('_') + stem;
    return name + ext;
}

TImportPlan PlanImport(const TCopySettings& s, const QString& source, const QString& destination,
                       const TImportLimits& limits, const QDateTime& now)
{
    TImportPlan plan;
    // Starts at file_num, so an empty source or a plan without file_use leaves it unchanged.
    plan.NextNumber = s.file_num;
    if (source.isEmpty()) {
        // Without a source there are no rows, but the destination is still recorded.
        PlanTargets(plan, destination);
        return plan;
    }
    const QString root = withSlash(QDir::cleanPath(QFileInfo(source).absoluteFilePath()));

    // What the levels need: the metadata, the period, the time of the import.
    const auto codes = s.LevelSlots();
    bool readMetadata = false, period = false;
    // Any level but the two job-time ones needs metadata, the date levels included, since Shot
    // comes from Exif when it has a date.
    if (s.Folderuse)
        for (int code : codes) {
            period = period || code == flPeriod;
            readMetadata = readMetadata || (code != flJobDateTime && code != flJobDate);
        }
    if (s.file_use && (s.file_model || s.file_datetime))
        readMetadata = true;

    TSourceScan scan(s, limits, plan);
    // The scan finishes, or stops at a limit, before any metadata is read.
    scan.Scan(root, {});
    const std::vector<TCandidate>& found = scan.Found;

    // The files' metadata, read side by side; the rows are made in the scan's order.
    std::vector<TFileFacts> facts(found.size());
    // Each chunk writes only its own slots of facts, so the rows can later be built in scan order
    // without a lock.
    ParallelChunks(found.size(), 8, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            facts[i] = readFacts(found[i], readMetadata);
    });

    // The number advances only for renamed files, in sorted scan order, so numbering follows that
    // order.
    std::int64_t number = s.file_num;
    std::vector<std::vector<TPart>> parts(found.size());
    plan.Rows.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const TCandidate& c = found[i];
        const TFileFacts& f = facts[i];
        TImportRow& row = plan.Rows[i];
        row.SourceName = c.Name;
        row.SourceFolder = c.Folder;
        row.SourcePath = c.Folder + c.Name;
        row.Size = c.Size;

        QString name = c.Name;
        if (s.file_use) {
            const qsizetype dot = c.Name.lastIndexOf(QLatin1Char('.'));
            // The extension keeps its dot and its case; a name without a dot gets none.
            name = MakeNewFileName(s, f.Shot, f.Model, number++, dot >= 0 ? c.Name.mid(dot) : QString());
        }
        // The name is cleaned even when it was not changed, so a source name is shaped the same
        // way as a made one.
        row.NewName = CleanPathComponent(SanitizeFileName(name), true);

        QStringList relative = c.Relative;
        // Only a leading DCIM component, in any case, is dropped, and it affects only the tree
        // parts added below.
        if (s.file_dcim && !relative.isEmpty() && relative.front().toUpper() == QLatin1String("DCIM"))
            relative.removeFirst();

        std::vector<TPart>& sub = parts[i];
        if (s.Folderuse) {
            bool unclassified = false;
            for (int code : codes) {
                // A text that is empty, or that leaves nothing once cleaned, cannot name the file.
                auto named = [&](const QString& text) {
                    const QString clean = cleanComponent(SanitizeFolderPath(text), false);
                    unclassified = unclassified || clean.isEmpty();
                    sub.push_back({clean.isEmpty() ? kOthers : clean});
                };
                switch (code) {
                case flMaker: named(f.Maker); break;
                case flModel: named(f.Model); break;
                case flKind: named(f.Kind); break;
                // Shot is filled either way, so the date levels always give text.
                case flMonth: sub.push_back({f.Shot.toString(QStringLiteral("yyyyMM"))}); break;
                case flDay: sub.push_back({f.Shot.toString(QStringLiteral("dd"))}); break;
                case flDate: sub.push_back({f.Shot.toString(QStringLiteral("yyyyMMdd"))}); break;
                // Earliest and Latest cover only the rows that reach a period level; the text
                // itself waits until every row is seen.
                case flPeriod:
                    if (!plan.Earliest.isValid() || f.Shot < plan.Earliest)
                        plan.Earliest = f.Shot;
                    if (!plan.Latest.isValid() || f.Shot > plan.Latest)
                        plan.Latest = f.Shot;
                    sub.push_back({QString(), flPeriod});
                    break;
                case flJobDateTime: sub.push_back({QString(), flJobDateTime}); break;
                case flJobDate: sub.push_back({QString(), flJobDate}); break;
                default: break;
                }
                // Checked after each level; since unclassified stays set, the level parts end as
                // one single "Others" however many levels follow.
                if (unclassified && s.folderop1)
                    sub.assign(1, TPart{kOthers});
            }
            row.Unclassified = unclassified;
            // Only unclassified rows under folderop2 start unchecked.
            row.Checked = !(unclassified && s.folderop2);
        }
        // The source's own folders follow the level parts, each cleaned as one component.
        if (s.TreeCheck)
            for (const QString& folder : relative)
                sub.push_back({folderComponent(folder)});
    }
    // Clamped to int range, so a running number past INT32_MAX is stored as INT32_MAX.
    plan.NextNumber = static_cast<int>(std::clamp<std::int64_t>(number, INT32_MIN, INT32_MAX));

    // The placeholders, now that the period is known.
    const QString periodText = period && plan.Earliest.isValid()
        ? plan.Earliest.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + plan.Latest.toString(QStringLiteral("dd"))
        : QString();
    // Both job texts come from now, so every row gets the same text.
    const QString jobDateTime = now.toString(QStringLiteral("yyyyMMdd_HHmm"));
    const QString jobDate = now.toString(QStringLiteral("yyyyMMdd"));
    for (size_t i = 0; i < plan.Rows.size(); ++i) {
        TImportRow& row = plan.Rows[i];
        for (const TPart& p : parts[i]) {
            QString text = p.Text;
            // folderComponent turns an empty period text into "Others".
            if (p.Placeholder == flPeriod)
                text = folderComponent(periodText);
            else if (p.Placeholder == flJobDateTime)
                text = folderComponent(jobDateTime);
            else if (p.Placeholder == flJobDate)
                text = folderComponent(jobDate);
            row.SubFolderParts.push_back(text);
            // Every component ends in '/', so a row with no parts has an empty SubFolder and its
            // target is destination plus name.
            row.SubFolder += text + QLatin1Char('/');
        }
    }
    PlanTargets(plan, destination);
    return plan;
}

void PlanTargets(TImportPlan& plan, const QString& destination)
{
    plan.Destination.clear();
    if (!destination.isEmpty())
        plan.Destination = withSlash(QDir::cleanPath(QFileInfo(destination).absoluteFilePath()));
    QSet<QString> taken;
    taken.reserve(static_cast<qsizetype>(plan.Rows.size()));
    // Rows are marked in list order: the first row with a given target stays unmarked, and each
    // later one gets SameTarget.
    for (TImportRow& row : plan.Rows) {
        row.Clash = TImportClash::None;
        row.Status.clear();
        row.TargetPath.clear();
        if (plan.Destination.isEmpty())
            continue;
        const QString target = plan.Destination + row.SubFolder + row.NewName;
        // Lexically below the destination: nothing that cleaning the path would change.
        if (QDir::cleanPath(target) != target || !target.startsWith(plan.Destination)
            || target.size() <= plan.Destination.size()) {
            row.Clash = TImportClash::Outside;
            row.Status = QString::fromUtf8(kImportTargetRefused);
            // A refused row is unchecked and gets no TargetPath, so it never enters taken.
            row.Checked = false;
            continue;
        }
        row.TargetPath = target;
        struct stat st {};
        // taken holds the targets of all earlier rows, marked ones included; lstat also counts a
        // dangling link as existing.
        if (taken.contains(target))
            row.Clash = TImportClash::SameTarget;
        else if (::lstat(QFile::encodeName(target).constData(), &st) == 0)
            row.Clash = TImportClash::Exists;
        taken.insert(target);
        if (row.Clash != TImportClash::None)
            row.Status = QString::fromUtf8(kImportNameTaken);
    }
}

QString ScanStatusText(const TImportPlan& plan)
{
    const QString found = QString::number(plan.Rows.size()) + QStringLiteral("個のファイルが見つかりました");
    return plan.TooManyFiles ? QStringLiteral("   検索対象ファイルが多すぎます / ") + found : QStringLiteral("  ") + found;
}

QString LastDcimFolder(const QString& root)
{
    const QDir dir(root);
    QString dcim;
    for (const QFileInfo& e : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        // An exact "DCIM" wins at once; otherwise the first case-insensitive match in the listing
        // is kept.
        if (e.fileName() == QLatin1String("DCIM")) {
            dcim = e.fileName();
            break;
        }
        if (dcim.isEmpty() && e.fileName().compare(QLatin1String("DCIM"), Qt::CaseInsensitive) == 0)
            dcim = e.fileName();
    }
    if (dcim.isEmpty())
        return {};
    const QString path = dir.filePath(dcim);
    QString last;
    for (const QString& name : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        if (!name.startsWith(QLatin1Char('.')) && name > last)
            last = name;
    // With no sub-folder left, the DCIM folder itself is returned.
    return last.isEmpty() ? path : path + QLatin1Char('/') + last;
}
