#pragma once
// A profile file: INI text read and written by the rules of the Windows profile routines, so that
// files made by hand or by the Windows program read as they always did.
//
// Reading:
// - A section line is "[name]" (blanks before the '[' and around the name allowed, anything after the
//   last ']' ignored); a key line is "key=value". Section names and keys compare without regard to
//   case.
// - A value is the text after the first '=' to the end of the line with the blanks around it
//   trimmed; when it then starts and ends with the same quote (" or '), that one pair is removed.
// - Of keys repeated in a section the first counts, and of sections repeated in the file the first
//   counts (later ones are kept but not read).
// - Every other line (comments, blank lines, junk, keys before the first section) is kept as it is.
// Writing a key replaces its line by "key=value" (the key as the file spells it), appends a missing
// key after the last non-blank line of its section and a missing section at the end of the file.
// A value that would not read back as written (blanks at either end, or a quote at both ends) is
// written inside double quotes, which reading removes again.
//
// A file reads as UTF-8 when its bytes are valid UTF-8 (a BOM is skipped), else as Shift_JIS (code
// page 932). Lines end at LF, a CR before it belongs to the line end. A file is written as UTF-8
// (with the BOM when the loaded file had one) and keeps its line ends: CR LF when its first line
// ended so or when it is new, else LF.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <optional>

class TProfileFile {
public:
    // Larger files, and files of more lines, are refused: nothing of this kind grows so big, so such
    // a file is not one, and reading it would take far more memory than its size.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    static constexpr qint64 kMaxLines = 100'000;

    TProfileFile() = default;
    TProfileFile(const TProfileFile&) = delete;
    TProfileFile& operator=(const TProfileFile&) = delete;
    TProfileFile(TProfileFile&&) = default;
    TProfileFile& operator=(TProfileFile&&) = default;

    // Reads the file at Path, replacing what the object held. False with a sentence in Error (the
    // object then holds an empty file) when Path does not exist, is not a regular file, is larger
    // than kMaxFileSize, has more than kMaxLines lines or cannot be read.
    bool Load(const QString& path, QString& error);
    // Writes the content to Path through a temporary file beside it that replaces Path when
    // complete. False with a sentence in Message when it cannot, also when the content is beyond the
    // limits above (Load would refuse it); Path is then as it was. True when written, with Message
    // the note that the file is not yet safely on the disk when its folder could not be flushed,
    // else empty.
    bool Save(const QString& path, QString& message) const;

    // Takes Bytes as the content of a file (decoded as Load does); false, and the object empty, when
    // they are beyond the limits above. The file's bytes as Save writes them.
    bool SetBytes(const QByteArray& bytes);
    QByteArray Bytes() const;

    // The value of Key in Section; none when the section or the key is absent.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // The same without a copy: a view into the line held here, valid until the object changes.
    std::optional<QStringView> ValueView(const QString& section, const QString& key) const;
    // The same, or Default when absent.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;

    // Sets Key in Section to Value. False with a sentence in Error, and nothing changed, when the
    // value holds a line break or a NUL (the format has no way to store them), or when the section
    // or key name could not be read back as that name.
    bool WriteString(const QString& section, const QString& key, const QString& value, QString& error);

    int LineCount() const { return static_cast<int>(m_lines.size()); }

private:
    using TLineIt = std::list<QString>::iterator;
    struct TSection {
        TLineIt Last;                   // the header or the section's last non-blank line
        QHash<QString, TLineIt> Keys;   // by lower-case key, the first line of each
    };

    void clear();
    void parse(const QString& text);

    std::list<QString> m_lines;         // without their line ends
    QHash<QString, TSection> m_sections; // by lower-case name, the first section of each name
    bool m_crlf = true;
    bool m_bom = false;
};
