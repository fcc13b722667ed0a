#pragma once
// The JPEG marker editor's file work: rewriting the segments of a JPEG (converting Exif to JFIF,
// adding, replacing or removing the embedded ICC profile, setting or removing the comment) without
// touching the compressed picture, and the segments it writes.
#include <QByteArray>
#include <QString>

class QIODevice;

// The characters the user may type into the comment box. A comment the file holds may be longer:
// it is shown and kept whole.
constexpr int kMaxJpegCommentChars = 1023;
// The bytes of text one comment segment holds (its length word and closing NUL aside).
constexpr int kMaxJpegCommentBytes = 0xFFFF - 3;
// The profile bytes one APP2 segment carries when a profile is spread over several.
constexpr int kIccChunkBytes = 65519;
// The most segments a profile may be spread over (the count is one byte).
constexpr int kMaxIccChunks = 255;

enum class TIccEdit {
    Keep,   // every APP2 segment stays
    Remove, // every APP2 segment goes, ICC or not
    Add,    // every APP2 segment goes and the profile at IccProfilePath is written
};

// What RewriteMarkers does to a file.
struct TJpegMarkerOptions {
    bool ConvertToJfif = false; // write a JFIF APP0 right after SOI and drop every APP1
    TIccEdit Icc = TIccEdit::Keep;
    QString IccProfilePath;     // the profile written with TIccEdit::Add
    // The comment box and what it was filled with. A box left as it was keeps the file's comments
    // as they are, byte for byte, also when it is empty; a changed box drops them all and, when it
    // is not empty, writes its text as one new comment, coded as the file's own comment is: UTF-8
    // when its last comment that is not plain ASCII is UTF-8, else code page 932 (see EncodeJpegComment).
    QString Comment;
    QString InitialComment;
};

struct TJpegMarkerResult {
    bool Ok = false;
    QString Message; // why it failed, for a log or to follow the caller's own failure text; "" on success
};

// Writes SourcePath rewritten by Options into OutputPath, an existing file the caller made for it
// (its contents are replaced). SourcePath is only read, never changed, moved or renamed; placing the
// output over it is the caller's work. The source must be a regular file whose marker walk is sound
// from SOI to the first scan: markers back to back (fill bytes FF before a marker are skipped), every
// segment's length at least 2 and inside the file, a frame header before the scan, and the scan among
// the first 100 markers after SOI. Everything from the scan on (the compressed data, the tables and
// scans of a progressive picture, EOI and whatever follows it) is copied unchanged, after checking
// that the file does not end inside a marker or a segment there. New segments stand right after SOI
// when converting to JFIF (APP0, then APP2, then COM), otherwise right after the first segment that
// follows SOI. Any fault gives Ok false; OutputPath is then left empty (or as it was, when the
// source or the output could not be opened). An output that is the source file itself is refused.
// On success everything is written to the output file; syncing it to the disk before it is put in
// place is the caller's step, as is putting it in place.
TJpegMarkerResult RewriteMarkers(const QString& sourcePath, const QString& outputPath,
                                 const TJpegMarkerOptions& options);

// The 18-byte JFIF APP0 segment (version 1.02, aspect ratio 1:1, no thumbnail). False only when Out
// does not take the bytes.
bool WriteJfifSegment(QIODevice& out);

// Reads the ICC profile at ProfilePath: a regular file whose header gives its own size and has the
// signature "acsp" at byte 36, that Little CMS accepts, and that fits the APP2 segments of a JPEG.
// Empty on any fault, with Why (when given) saying which.
QByteArray ReadIccProfileFile(const QString& profilePath, QString* why = nullptr);

// The APP2 segments for the profile at ProfilePath (see ReadIccProfileFile). A profile that fits one
// segment with 84 zero bytes behind it (size + 100 at most 65535) is written so: declared length size
// + 100, "ICC_PROFILE" 00, sequence 1, count 1, the profile, 84 zeros. A larger one is spread over
// segments of at most 65519 profile bytes each, numbered 1 to n, each with count n. False when the
// profile is refused or Out does not take the bytes; Why (when given) says which.
bool WriteIccSegment(QIODevice& out, const QString& profilePath, QString* why = nullptr);
// The same from profile bytes already read.
bool WriteIccSegment(QIODevice& out, const QByteArray& profile, QString* why = nullptr);

// How the bytes of a comment are coded.
enum class TJpegCommentCoding {
    Cp932, // Shift_JIS (code page 932)
    Utf8,
};

// Text as the comment segment stores it: whole, NULs left out, coded as Preferred when the comment
// reader (JpegCommentToQString) gives that text back from those bytes, else as UTF-8, which it
// always gives back. So every character survives, whatever code page 932 has or lacks. False (Bytes
// empty, Why saying which when given) when the text holds a character that no comment can give back
// and that was never typed (the replacement character U+FFFD, left where the reader met bytes it
// could not decode, or half of a surrogate pair), or when its bytes do not fit one segment
// (kMaxJpegCommentBytes): nothing is ever cut off.
bool EncodeJpegComment(const QString& text, TJpegCommentCoding preferred, QByteArray& bytes, QString* why = nullptr);

// The COM segment for Text (encoded by EncodeJpegComment): declared length = bytes + 3, the bytes,
// a closing 00. False when the text cannot be encoded or Out does not take the bytes.
bool WriteCommentSegment(QIODevice& out, const QString& text,
                         TJpegCommentCoding preferred = TJpegCommentCoding::Cp932);
