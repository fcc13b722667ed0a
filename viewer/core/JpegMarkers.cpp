#include "viewer/core/JpegMarkers.h"

#include "colour/IccProfileInfo.h"
#include "metadata/JConvert.h"
#include "platform/SafeFile.h"
#include "platform/UserFile.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t mSOI = 0xD8, mEOI = 0xD9, mSOS = 0xDA, mTEM = 0x01;
constexpr std::uint8_t mAPP0 = 0xE0, mAPP1 = 0xE1, mAPP2 = 0xE2, mCOM = 0xFE;
// Markers the walk reads before the scan; a file whose scan comes later is refused.
constexpr int kMaxMarkersBeforeScan = 100;
// The bytes of an APP2 segment before its share of the profile: length, "ICC_PROFILE" 00, number, count.
constexpr int kIccHeaderBytes = 16;
// Zero bytes behind a profile that fits one segment.
constexpr int kIccPadding = 84;
constexpr int kMaxSegmentLength = 0xFFFF;
constexpr qint64 kCopyChunk = 1 << 16;

static_assert(kIccHeaderBytes - 2 + kIccChunkBytes + 2 == kMaxSegmentLength);
// UTF-8 takes at most four bytes a character (code page 932 two), so a comment typed into the box
// always fits its segment; a longer one from a file is checked.
static_assert(kMaxJpegCommentChars * 4 + 3 <= kMaxSegmentLength);
static_assert(kMaxJpegCommentBytes + 3 == kMaxSegmentLength);

bool isRst(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// Start-of-frame markers: C0..CF but DHT (C4), JPG (C8) and DAC (CC).
bool isFrameHeader(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

QString hex(std::int64_t v) { return QStringLiteral("0x%1").arg(v, 0, 16); }

bool put(QIODevice& out, const QByteArray& bytes) { return out.write(bytes) == bytes.size(); }

void appendWord(QByteArray& b, int v)
{
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

// One code point of text as code page 932 bytes; '?' when it has none.
class Cp932Encoder {
public:
    Cp932Encoder() : cd_(iconv_open("CP932", "UTF-8")) {}
    ~Cp932Encoder()
    {
        if (valid())
            iconv_close(cd_);
    }
    Cp932Encoder(const Cp932Encoder&) = delete;
    Cp932Encoder& operator=(const Cp932Encoder&) = delete;

    void append(char32_t c, QByteArray& out)
    {
        if (c < 0x80) {
            out.append(char(c));
            return;
        }
        if (!valid()) {
            out.append('?');
            return;
        }
        QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        char buffer[8];
        char* in = utf8.data();
        size_t inLeft = size_t(utf8.size());
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in, &inLeft, &o, &outLeft) == size_t(-1) || inLeft != 0 || o == buffer)
            out.append('?');
        else
            out.append(buffer, o - buffer);
    }

private:
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

// Reads Count bytes at Pos of In into Bytes; false when the file gives fewer.
bool readAt(QFile& in, qint64 pos, qint64 count, QByteArray& bytes)
{
    if (!in.seek(pos))
        return false;
    bytes = in.read(count);
    return bytes.size() == count;
}

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::uint8_t(c) < 0x80; });
}

// The coding of the file's comment: that of its last comment before the scan with other than ASCII
// bytes (NULs left out, as the reader leaves them out). The walk is lenient and stops at anything
// unexpected; judging the file is the rewrite's own walk.
TJpegCommentCoding commentCodingOf(QFile& in, qint64 size)
{
    TJpegCommentCoding coding = TJpegCommentCoding::Cp932;
    qint64 pos = 2;
    for (int n = 0; n < kMaxMarkersBeforeScan && pos + 4 <= size; ++n) {
        QByteArray head;
        if (!readAt(in, pos, 4, head) || std::uint8_t(head[0]) != 0xFF)
            break;
        const std::uint8_t m = std::uint8_t(head[1]);
        if (m == 0xFF) { // a fill byte
            ++pos;
            continue;
        }
        if (isRst(m) || m == mTEM) {
            pos += 2;
            continue;
        }
        const int length = std::uint8_t(head[2]) << 8 | std::uint8_t(head[3]);
        if (m == mSOS || m == mEOI || m == mSOI || m == 0x00 || length < 2 || pos + 2 + length > size)
            break;
        QByteArray text;
        if (m == mCOM && readAt(in, pos + 4, length - 2, text)) {
            text.removeIf([](char c) { return c == '\0'; });
            if (!isAscii(text))
                coding = IsUtf8(text) ? TJpegCommentCoding::Utf8 : TJpegCommentCoding::Cp932;
        }
        pos += 2 + length;
    }
    return coding;
}

// The output file: opened as it stands (never created, never through a link), refused when it is the
// source itself; emptied again when the rewrite fails.
class TOutput {
public:
    ~TOutput()
    {
        file_.close();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Open(const QString& path, int sourceFd, QString& why)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0) {
            why = QStringLiteral("出力ファイルを開けません（") + SystemErrorText(errno) + QStringLiteral("）");
            return false;
        }
        struct stat o {}, s {};
        if (::fstat(fd_, &o) != 0 || !S_ISREG(o.st_mode)) {
            why = QStringLiteral("出力先が通常のファイルではありません");
            return false;
        }
        if (::fstat(sourceFd, &s) != 0 || (s.st_dev == o.st_dev && s.st_ino == o.st_ino)) {
            why = QStringLiteral("出力ファイルが元のファイルと同じです");
            return false;
        }
        if (::ftruncate(fd_, 0) != 0 || !file_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            why = QStringLiteral("出力ファイルに書き込めません");
            return false;
        }
        return true;
    }

    QIODevice& Device() { return file_; }

    // Hands everything written to the file (syncing it to the disk is left to whoever puts it in place).
    bool Finish() { return file_.flush(); }

    void Discard()
    {
        if (fd_ < 0)
            return;
        if (file_.isOpen()) {
            file_.flush();
            file_.close();
        }
        if (::ftruncate(fd_, 0) != 0) {
            // nothing more to do: the failure is reported all the same
        }
    }

private:
    int fd_ = -1;
    QFile file_;
};

// Copies the rest of the file from the scan's compressed data on, checking that it does not end
// inside a marker or a segment: compressed data with its stuffed FF 00 and restart markers, the
// segments between the scans of a progressive picture, EOI, and whatever follows EOI unchecked.
class TScanCopy {
public:
    // Empty when the bytes so far are sound.
    QString Take(const QByteArray& chunk, qint64 at)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(chunk.constData());
        const qint64 n = chunk.size();
        for (qint64 i = 0; i < n && state_ != State::Tail; ++i) {
            const std::uint8_t b = p[i];
            switch (state_) {
            case State::Data:
                if (b == 0xFF)
                    state_ = State::Marker;
                break;
            case State::Between:
                if (b != 0xFF)
                    return QStringLiteral("マーカーがあるべき位置に余分なバイトがあります（位置 ") + hex(at + i) + QStringLiteral("）");
                state_ = State::Marker;
                break;
            case State::Marker:
                if (b == 0xFF)
                    break; // fill byte
                if (b == 0x00 || isRst(b) || b == mTEM)
                    state_ = State::Data;
                else if (b == mEOI)
                    state_ = State::Tail;
                else if (b == mSOI)
                    return QStringLiteral("画像の途中に SOI マーカーがあります（位置 ") + hex(at + i - 1) + QStringLiteral("）");
                else {
                    marker_ = b;
                    state_ = State::Length1;
                }
                break;
            case State::Length1:
                length_ = b << 8;
                state_ = State::Length2;
                break;
            case State::Length2:
                length_ |= b;
                if (length_ < 2)
                    return QStringLiteral("セグメント長 %1 が不正です（位置 ").arg(length_) + hex(at + i - 1) + QStringLiteral("）");
                left_ = length_ - 2;
                state_ = left_ > 0 ? State::Body : afterSegment();
                break;
            case State::Body: {
                const qint64 skip = std::min<qint64>(left_, n - i);
                left_ -= skip;
                i += skip - 1;
                if (left_ == 0)
                    state_ = afterSegment();
                break;
            }
            case State::Tail:
                break;
            }
        }
        return {};
    }

    // Empty when the file may end here.
    QString End() const
    {
        if (state_ == State::Data || state_ == State::Between || state_ == State::Tail)
            return {};
        return QStringLiteral("スキャンの後のマーカーまたはセグメントの途中でファイルが終わっています");
    }

private:
    enum class State { Data, Between, Marker, Length1, Length2, Body, Tail };

    State afterSegment() const { return marker_ == mSOS ? State::Data : State::Between; }

    State state_ = State::Data;
    std::uint8_t marker_ = 0;
    int length_ = 0;
    qint64 left_ = 0;
};

// The COM segment of comment bytes: declared length = bytes + 3, the bytes, a closing 00.
QByteArray commentSegment(const QByteArray& bytes)
{
    QByteArray segment("\xFF\xFE", 2);
    appendWord(segment, int(bytes.size() + 3));
    segment.append(bytes);
    segment.append('\0');
    return segment;
}

} // namespace

bool WriteJfifSegment(QIODevice& out)
{
    static const char kApp0[] = "\xFF\xE0\x00\x10JFIF\x00\x01\x02\x00\x00\x01\x00\x01\x00\x01";
    return put(out, QByteArray(kApp0, 18));
}

QByteArray ReadIccProfileFile(const QString& profilePath, QString* why)
{
    const auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return QByteArray();
    };
    QFile f;
    if (!OpenUserFile(f, profilePath))
        return refuse(QStringLiteral("プロファイルを開けません: ") + profilePath);
    const qint64 size = f.size();
    if (size < 128)
        return refuse(QStringLiteral("ICC プロファイルではありません（短すぎます）: ") + profilePath);
    if (size > qint64(kMaxIccChunks) * kIccChunkBytes)
        return refuse(QStringLiteral("プロファイルが大きすぎて JPEG に入りません: ") + profilePath);
    QByteArray bytes;
    if (!readAt(f, 0, size, bytes))
        return refuse(QStringLiteral("プロファイルを読み込めません: ") + profilePath);
    const auto* h = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::uint32_t declared = std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
    if (declared != std::uint64_t(size) || bytes.mid(36, 4) != "acsp")
        return refuse(QStringLiteral("ICC プロファイルではありません: ") + profilePath);
    TIccProfileInfo info;
    if (!ReadIccProfileInfo(bytes, info))
        return refuse(QStringLiteral("カラーマネジメントが受け付けないプロファイルです: ") + profilePath);
    return bytes;
}

bool WriteIccSegment(QIODevice& out, const QByteArray& profile, QString* why)
{
    const qint64 size = profile.size();
    if (size <= 0 || size > qint64(kMaxIccChunks) * kIccChunkBytes) {
        if (why)
            *why = QStringLiteral("プロファイルがないか、大きすぎて JPEG に入りません");
        return false;
    }
    QByteArray segments;
    if (size + 100 <= kMaxSegmentLength) {
        segments.append("\xFF\xE2", 2);
        appendWord(segments, int(size + 100));
        segments.append("ICC_PROFILE\0\x01\x01", 14);
        segments.append(profile);
        segments.append(QByteArray(kIccPadding, '\0'));
    } else {
        const int count = int((size + kIccChunkBytes - 1) / kIccChunkBytes);
        for (int k = 0; k < count; ++k) {
            const QByteArray chunk = profile.mid(qint64(k) * kIccChunkBytes, kIccChunkBytes);
            segments.append("\xFF\xE2", 2);
            appendWord(segments, int(chunk.size() + kIccHeaderBytes));
            segments.append("ICC_PROFILE\0", 12);
            segments.append(char(k + 1));
            segments.append(char(count));
            segments.append(chunk);
        }
    }
    if (!put(out, segments)) {
        if (why)
            *why = QStringLiteral("出力ファイルに書き込めません");
        return false;
    }
    return true;
}

bool WriteIccSegment(QIODevice& out, const QString& profilePath, QString* why)
{
    const QByteArray profile = ReadIccProfileFile(profilePath, why);
    return !profile.isEmpty() && WriteIccSegment(out, profile, why);
}

bool EncodeJpegComment(const QString& text, TJpegCommentCoding preferred, QByteArray& bytes, QString* why)
{
    bytes.clear();
    const auto refuse = [&](const QString& reason) {
        bytes.clear();
        if (why)
            *why = reason;
        return false;
    };
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            kept += c;
            kept += text[++i];
        } else if (c.isSurrogate() || c == QChar::ReplacementCharacter) {
            return refuse(QStringLiteral("コメントに、ファイルから読み取れなかった文字 (\uFFFD) が含まれています。"));
        } else if (c != QChar(0)) {
            kept += c;
        }
    }
    bool coded = false;
    if (preferred == TJpegCommentCoding::Cp932) {
        Cp932Encoder encoder;
        for (char32_t c : kept.toUcs4())
            encoder.append(c, bytes);
        // A character code page 932 lacks, or bytes that read as UTF-8 (a few kana and kanji runs
        // do): the comment would not come back as it was written.
        coded = JpegCommentToQString(bytes) == kept;
    }
    if (!coded)
        bytes = kept.toUtf8();
    if (bytes.size() > kMaxJpegCommentBytes)
        return refuse(QStringLiteral("コメントが長すぎます（%1 バイト）。JPEG のコメントに入るのは %2 バイトまでです。")
                          .arg(bytes.size())
                          .arg(kMaxJpegCommentBytes));
    return true;
}

bool WriteCommentSegment(QIODevice& out, const QString& text, TJpegCommentCoding preferred)
{
    QByteArray bytes;
    return EncodeJpegComment(text, preferred, bytes) && put(out, commentSegment(bytes));
}

TJpegMarkerResult RewriteMarkers(const QString& sourcePath, const QString& outputPath,
                                 const TJpegMarkerOptions& options)
{
    QFile in;
    if (!OpenUserFile(in, sourcePath))
        return {false, QStringLiteral("開けません: ") + sourcePath};
    TOutput output;
    QString why;
    if (!output.Open(outputPath, in.handle(), why))
        return {false, why};
    QIODevice& out = output.Device();
    const auto fail = [&](const QString& reason) {
        output.Discard();
        return TJpegMarkerResult{false, reason};
    };
    const auto failAt = [&](const QString& reason, qint64 at) { return fail(reason + QStringLiteral("（位置 ") + hex(at) + QStringLiteral("）")); };
    const QString writeFailed = QStringLiteral("出力ファイルに書き込めません");

    // The new profile is read and checked before anything is written.
    QByteArray profile;
    if (options.Icc == TIccEdit::Add) {
        profile = ReadIccProfileFile(options.IccProfilePath, &why);
        if (profile.isEmpty())
            return fail(why);
    }
    // A box left as it was keeps the file's comments, whatever they hold.
    const bool dropComments = options.Comment != options.InitialComment;
    const bool writeComment = dropComments && !options.Comment.isEmpty();

    const qint64 size = in.size();
    QByteArray bytes;
    if (!readAt(in, 0, std::min<qint64>(size, 2), bytes) || bytes != "\xFF\xD8")
        return fail(QStringLiteral("JPEG ファイルではありません"));
    // The new comment, coded as the file's own, is made before anything is written.
    QByteArray comment;
    if (writeComment && !EncodeJpegComment(options.Comment, commentCodingOf(in, size), comment, &why))
        return fail(why);
    if (!put(out, bytes))
        return fail(writeFailed);

    // Markers written before the scan: the rewritten file must stay within the walk's limit too.
    int written = 0;
    const auto newSegments = [&]() -> bool {
        if (options.Icc == TIccEdit::Add) {
            if (!WriteIccSegment(out, profile))
                return false;
            written += int((profile.size() + kIccChunkBytes - 1) / kIccChunkBytes);
        }
        if (writeComment) {
            if (!put(out, commentSegment(comment)))
                return false;
            ++written;
        }
        return true;
    };

    qint64 pos = 2;
    bool inserted = false;
    bool sawFrame = false;
    for (int n = 0;; ++n) {
        if (n == kMaxMarkersBeforeScan)
            return failAt(QStringLiteral("スキャンの前のマーカーが %1 個を超えています").arg(kMaxMarkersBeforeScan), pos);
        if (pos >= size)
            return fail(QStringLiteral("スキャンの前でファイルが終わっています"));
        // A marker, possibly behind fill bytes FF.
        const qint64 markerAt = pos;
        std::uint8_t m = 0;
        bool sawFF = false;
        if (!in.seek(pos))
            return fail(QStringLiteral("読み込めません: ") + sourcePath);
        for (;;) {
            if (pos >= size)
                return failAt(QStringLiteral("マーカーの途中でファイルが終わっています"), markerAt);
            if (!in.getChar(reinterpret_cast<char*>(&m)))
                return fail(QStringLiteral("読み込めません: ") + sourcePath);
            ++pos;
            if (m != 0xFF)
                break;
            sawFF = true;
        }
        if (!sawFF)
            return failAt(QStringLiteral("マーカーがあるべき位置に余分なバイトがあります"), markerAt);
        if (m == 0x00 || m == mSOI)
            return failAt(QStringLiteral("マーカーがありません"), markerAt);
        if (m == mEOI)
            return failAt(QStringLiteral("スキャンの前で画像が終わっています"), markerAt);
        if (isRst(m) || m == mTEM) {
            if (!put(out, QByteArray("\xFF", 1) + char(m)))
                return fail(writeFailed);
            ++written;
            continue;
        }
        // The new segments: right after SOI when converting to JFIF, otherwise after the first
        // segment (standalone markers before any segment, never seen in a sound file, count as one).
        if (!inserted && (n >= 1 || options.ConvertToJfif)) {
            if (options.ConvertToJfif) {
                if (!WriteJfifSegment(out))
                    return fail(writeFailed);
                ++written;
            }
            if (!newSegments())
                return fail(writeFailed);
            inserted = true;
        }
        QByteArray field;
        if (!readAt(in, pos, 2, field))
            return failAt(QStringLiteral("セグメント長の途中でファイルが終わっています"), markerAt);
        const int length = std::uint8_t(field[0]) << 8 | std::uint8_t(field[1]);
        if (length < 2)
            return failAt(QStringLiteral("セグメント長 %1 が不正です").arg(length), markerAt);
        if (pos + length > size)
            return failAt(QStringLiteral("セグメントがファイルの終わりを越えています"), markerAt);
        if (isFrameHeader(m))
            sawFrame = true;
        // Converting to JFIF writes its own JFIF segment: one the file already had goes.
        bool jfif = false;
        if (m == mAPP0 && options.ConvertToJfif && length >= 7) {
            QByteArray identifier;
            if (!readAt(in, pos + 2, 5, identifier))
                return fail(QStringLiteral("読み込めません: ") + sourcePath);
            jfif = identifier == QByteArrayLiteral("JFIF\0");
        }
        const bool drop = (m == mAPP2 && options.Icc != TIccEdit::Keep) || (m == mCOM && dropComments)
                       || (m == mAPP1 && options.ConvertToJfif) || jfif;
        if (drop) {
            pos += length;
            continue;
        }
        QByteArray segment;
        if (!readAt(in, pos, length, segment))
            return fail(QStringLiteral("読み込めません: ") + sourcePath);
        if (!put(out, QByteArray("\xFF", 1) + char(m)) || !put(out, segment))
            return fail(writeFailed);
        pos += length;
        if (m == mSOS) {
            if (!sawFrame)
                return failAt(QStringLiteral("フレームヘッダの前にスキャンがあります"), markerAt);
            if (written >= kMaxMarkersBeforeScan)
                return fail(QStringLiteral("書き換えたファイルのスキャンの前のマーカーが %1 個を超えてしまいます")
                                .arg(kMaxMarkersBeforeScan));
            break;
        }
        ++written;
    }

    // The compressed data and everything behind it, unchanged.
    TScanCopy scan;
    while (pos < size) {
        QByteArray chunk;
        if (!readAt(in, pos, std::min(kCopyChunk, size - pos), chunk))
            return fail(QStringLiteral("読み込めません: ") + sourcePath);
        why = scan.Take(chunk, pos);
        if (!why.isEmpty())
            return fail(why);
        if (!put(out, chunk))
            return fail(writeFailed);
        pos += chunk.size();
    }
    why = scan.End();
    if (!why.isEmpty())
        return fail(why);
    if (!output.Finish())
        return fail(writeFailed);
    return {true, {}};
}
