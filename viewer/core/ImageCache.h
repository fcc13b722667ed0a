#pragma once
// The per-folder data of the viewer: the file list (one TImageCache per picture file, in display
// order, behind a re-entrant lock), the cache stream that holds each entry's thumbnail and histogram
// block, the detail-list column set, listing and rescanning a folder, the sort orders, the kind, size
// and date texts, the column texts and the one-line metadata summary.
#include "colour/Histogram.h"
#include "metadata/ExifData.h"

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class QAction;

constexpr int ColumnTextCount = 21;

struct TImageCache {
    QString Path;                 // folder path with its final "/" plus the file name
    TFileKind Kind = 0;
    QString SizeText;
    QString DateText;             // the last write, local time, to the second
    std::uint32_t FileDate = 0;   // DOS date-time of the last write, local time (seconds in steps of two)
    std::int64_t FileSize = 0;
    std::int64_t FileTime = 0;    // last write, nanoseconds since the epoch (decides "unchanged")
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint8_t ThumbDone = 0;   // 10 when the thumbnail pass has handled the entry
    std::shared_ptr<const TExifData> Exif;
    std::int64_t ThumbOffset = -1;
    std::uint8_t HistCached = 0;  // 10 when a histogram block is cached
    std::int64_t HistOffset = 0;
    std::uint8_t Rotation = 0;
    std::uint8_t Flip = 0;
    std::uint8_t Mirror = 0;
    std::uint8_t Marked = 0;
    std::int64_t IccOffset = 0;
    std::int64_t IccLength = 0;
    std::int32_t HasComment = 0;
    QString Comment;
    TResourceBlock Block;
    std::int32_t ReadOnly = 0;
    std::uint8_t ColumnsCached = 0;
    std::array<QString, ColumnTextCount> ColumnTexts;
    std::int32_t NameWidth = 0;
};

// The lock-protected list of entries. The lock may be taken again by the thread that holds it.
class TFileList {
public:
    TFileList() = default;
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;
    ~TFileList();
    QRecursiveMutex Lock;
    std::vector<std::unique_ptr<TImageCache>> Items;
    int Count() const { return static_cast<int>(Items.size()); }
};

// An entry of the list with the list locked until this goes away; empty when the index is out of range.
class TEntryLock {
public:
    TEntryLock(TFileList& list, int index);
    TImageCache* get() const { return m_entry; }
    TImageCache* operator->() const { return m_entry; }
    TImageCache& operator*() const { return *m_entry; }
    explicit operator bool() const { return m_entry != nullptr; }

private:
    std::unique_lock<QRecursiveMutex> m_lock;
    TImageCache* m_entry = nullptr;
};

inline TEntryLock LockEntry(TFileList& list, int index) { return TEntryLock(list, index); }

// The cache stream: thumbnails and histogram blocks back to back, addressed by 64-bit offsets.
// Space that no entry refers to any more (the thumbnails of entries a rescan dropped) is handed out
// again, so that a folder whose files keep changing does not make the stream grow without end.
// Like the stream's end, the free space is guarded by the file list's lock.
class TCacheStream {
public:
    virtual ~TCacheStream() = default;
    virtual std::int64_t Size() const = 0;
    virtual bool SetSize(std::int64_t size) = 0;
    virtual bool ReadAt(std::int64_t pos, void* data, std::int64_t length) const = 0;
    virtual bool WriteAt(std::int64_t pos, const void* data, std::int64_t length) = 0;
    // Writes at the end; returns where, or -1.
    std::int64_t Append(const void* data, std::int64_t length);

    // Gives Length bytes at Offset back; they join free neighbours, and free space that reaches the
    // end of the stream is cut off. Space outside the stream or already free is not taken back.
    void Release(std::int64_t offset, std::int64_t length);
    // Takes Length bytes of free space (the smallest free run that holds them); -1 when none does.
    std::int64_t Reuse(std::int64_t length);
    // Forgets all free space (the stream was emptied).
    void ForgetFreeSpace();
    std::int64_t FreeBytes() const { return m_freeBytes; }

private:
    void AddFree(std::int64_t offset, std::int64_t length);
    void RemoveFree(std::map<std::int64_t, std::int64_t>::iterator run);
    std::map<std::int64_t, std::int64_t> m_freeByOffset;          // offset -> length
    std::set<std::pair<std::int64_t, std::int64_t>> m_freeByLength; // (length, offset)
    std::int64_t m_freeBytes = 0;
};

// A temporary file that is never visible in the folder: created exclusively with mode 0600 and
// removed from the folder at once, so closing it (or the program ending) frees it.
class TTempFileStream : public TCacheStream {
public:
    // Throws std::runtime_error naming the folder and the system's reason when no file can be made.
    explicit TTempFileStream(const QString& prefix);
    ~TTempFileStream() override;
    QString TempFileName;

    std::int64_t Size() const override;
    bool SetSize(std::int64_t size) override;
    bool ReadAt(std::int64_t pos, void* data, std::int64_t length) const override;
    bool WriteAt(std::int64_t pos, const void* data, std::int64_t length) override;

private:
    int m_fd = -1;
};

class TMemoryStream : public TCacheStream {
public:
    std::int64_t Size() const override { return static_cast<std::int64_t>(m_data.size()); }
    bool SetSize(std::int64_t size) override;
    bool ReadAt(std::int64_t pos, void* data, std::int64_t length) const override;
    bool WriteAt(std::int64_t pos, const void* data, std::int64_t length) override;

private:
    std::vector<char> m_data;
};

// An entry's full-picture histogram in the cache stream. Write puts the block over the entry's own
// one, else into free space or at the end, and marks the entry; false, with the entry as it was,
// when the stream cannot take it. Read is false when the entry has no block or it cannot be read.
// The caller holds the file list's lock.
bool WriteCachedHistogram(TCacheStream& stream, TImageCache& entry, const THistogramData& data);
bool ReadCachedHistogram(const TCacheStream& stream, const TImageCache& entry, THistogramData& data);

// One column of the detail list.
struct TListConfig {
    QString Title;
    std::uint8_t Kind = 0;              // 100 file property, 110 metadata keys, 130 white balance
    std::array<std::int32_t, 9> Keys{}; // kind 100: property number; kind 110: keys tried in order, 0 ends
    std::int32_t Width = 0;
    std::uint8_t Alignment = 0;         // 0 left, 1 right, 2 centre
};

struct TListConfigs {
    std::uint8_t Count = 0;
    std::array<TListConfig, 31> Items;
};

// Secondary and primary metadata keys of the sort by an information item (0 = none).
struct TSortKeys {
    int Primary = 0;
    int Secondary = 0;
};

enum TSortOrder { soInfoItem = -1, soName = 0, soKind = 1, soDate = 2, soSize = 3, soPixels = 4 };

void CreateFileList(std::unique_ptr<TFileList>& list, std::unique_ptr<TCacheStream>& stream);
void ClearFileList(TFileList& list, TCacheStream* stream);
void FreeFileList(std::unique_ptr<TFileList>& list, std::unique_ptr<TCacheStream>& stream);

struct TListResult {
    int Count = 0;
    bool Changed = false;
    int Unreadable = 0; // picture files left out because their names are not valid UTF-8
};

// Lists a folder anew (clearing the list and truncating the stream) and sorts it by Order.
TListResult ListFolder(TFileList& list, const QString& folder, TCacheStream* stream, int order,
                       const TSortKeys& keys = {});
// Lists the open folder again, keeping the entries (the same objects) of files whose path, size and
// modification time are unchanged; changed files get new entries that keep their mark. The cached
// thumbnails of the entries that go are released in Stream (when given) for new ones to take; a
// thumbnail a new entry gets may thus lie where a dropped entry's lay.
TListResult RescanFolder(TFileList& list, const QString& folder, TCacheStream* stream, int order,
                         const TSortKeys& keys = {});
// Forgets the date of the entry of Path (a command rewrote the file), so that the next rescan reads
// the file again even when its size and time came out as they were.
void ForgetFileDate(TFileList& list, const QString& path);
// Sorts the list in place, stably.
void SortFileList(TFileList& list, int order, const TSortKeys& keys = {});

TFileKind KindByExtension(const QString& fileName);
QString KindName(int kind);
QString KindTag(int kind);

// Natural name order: runs of digits compare as numbers, other characters by code unit; a strict
// weak ordering (only equal names compare equal), so that every sort is well defined.
int NaturalCompare(QStringView a, QStringView b);
int CompareByName(const TImageCache& a, const TImageCache& b);
int CompareByKind(const TImageCache& a, const TImageCache& b);
int CompareByDate(const TImageCache& a, const TImageCache& b);
int CompareBySize(const TImageCache& a, const TImageCache& b);
int CompareByPixels(const TImageCache& a, const TImageCache& b);
int CompareByInfoItem(const TImageCache& a, const TImageCache& b, int key);

// The size of a file as the list and the information panel write it for an entry made by a
// listing ("512 BYTE", "2 KB", "1.50 MB"), and for one made by a rescan ("512B", "2KB", "1536KB").
QString ListSizeText(std::int64_t size);
QString RescanSizeText(std::int64_t size);
QString DosDateTimeText(std::uint32_t dosDateTime);

bool DriveHasMedium(const QString& root);
bool FolderWatchable(const QString& folder);

// Appends the one-line metadata summary of the entry to Text.
void ExifSummary(const TImageCache& entry, QString& text);
// Fills (or takes from the cache) the entry's detail-list texts, one per column of the set.
const std::array<QString, ColumnTextCount>& ColumnTexts(TImageCache& entry, const TListConfigs& columns);
void DefaultColumns(TListConfigs& columns);

QRect ShrinkRect(const QRect& rect, int n);
QRect FitRect(int w, int h, int boxW, int boxH, int left, int top);

void EnableMenuItems(const QList<QAction*>& items);
void DisableMenuItems(const QList<QAction*>& items);

// The file-name part of a path.
QString FileNameOf(const QString& path);

// Cached thumbnails: a BMP file image (headers, then bottom-up 24-bit rows padded to 4 bytes), each
// followed by room for its quarter-turned copy, so that a turn rewrites the slot in place.
// Writes Thumb into free space of its slot's size, else at the end; returns its offset, or -1.
std::int64_t WriteCachedThumbnail(TCacheStream& stream, const QImage& thumb);
// The length of the slot of the cached thumbnail at Offset (its own turns included); 0 when the
// headers there are not those of a thumbnail that lies whole in the stream.
std::int64_t CachedThumbnailSlot(const TCacheStream& stream, std::int64_t offset);
// Reads the thumbnail at Offset; false (Thumb untouched) when the offset or the headers are not
// those of a thumbnail that lies whole in the stream.
bool ReadCachedThumbnail(const TCacheStream& stream, std::int64_t offset, QImage& thumb);
// Turns the cached thumbnail in place: code 1 by 270 degrees, 2 by 180, 3 by 90.
bool RotateCachedThumbnail(TCacheStream& stream, std::int64_t offset, int code);
