// Every text the program shows is Japanese. This test reads the product's sources and fails on a
// string literal that reads as English: two Latin words in a row that are not on the short list of
// names kept in Latin letters, or, in a statement that puts text on a window, any such word.
//
// Not shown to the user, so not checked:
// - text for debug output and logs (qDebug, qInfo, qWarning, qCritical, qFatal, their logging-category
//   forms qCDebug and so on, std::cerr, stderr);
// - the text of an exception (throw, std::..._error, raise) and of static_assert: no window shows an
//   exception's text except the one place kShowsExceptionText names, which the second test guards;
// - object names and style sheets (setObjectName, setStyleSheet);
// - the files of kFormatTables: names of tags, resources, values, lenses and cameras as the file
//   formats and the camera makers write them;
// - kNotText: literals that are keys or identifiers (a font family, the keys of a
//   freedesktop file, the maker written into TIFF files);
// - kKeptTexts: the program's own captions that are English by design (chart captions drawn into
//   pictures, the rename error's caption, the compare window's "Fit" button, the resampling filters).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kProductFolders[] = {"viewer", "compare", "picture", "colour", "formats", "metadata", "platform"};

const std::set<std::string> kFormatTables = {
    "metadata/IfdReader.cpp",    "metadata/IfdTagText.cpp", "metadata/LensTable.cpp",
    "metadata/MakerArrays.cpp",  "metadata/MakerNote.cpp",  "metadata/MakerNoteText.cpp",
    "metadata/PhotoshopResources.cpp",
};

// Words that stay in Latin letters: file formats and their parts, colour spaces, standards, units,
// names of products and libraries. Compared without case.
const std::set<std::string> kAllowedWords = {
    // file formats and their parts
    "jpeg", "jpg", "jpe", "jfif", "tiff", "tif", "png", "bmp", "dib", "rle", "pcx", "psd", "tga", "raw",
    "crw", "cr2", "nef", "raf", "mrw", "x3f", "pef", "srf", "erf", "dng", "dcr", "jp2", "avi", "mov", "csv",
    "cmp", "ini", "html", "bitmap", "portable", "network", "graphics", "paintbrush", "windows", "image",
    "profile", "digital", "negative", "soi", "huffman", "optimal",
    // metadata, colour and standards
    "exif", "icc", "icm", "iptc", "gps", "xmp", "dcf", "srgb", "adobergb", "rgb", "hsv", "ycbcr", "cie",
    "lab", "luv", "nul", "utf",
    // units
    "kb", "mb", "gb", "mib", "gib", "bit", "byte", "px", "dpi",
    // products, libraries and services
    "orvi", "ok", "adobe", "photoshop", "intel", "qt", "libjpeg-turbo", "libpng", "zlib", "libdeflate",
    "openjpeg", "little", "cms", "udisks2", "library", "ntsc", "ccd", "cpu", "dcim", "esc",
};

const std::set<std::string> kNotText = {
    "Noto Sans CJK JP",
    "[Desktop Entry]",
    "[Trash Info]\\nPath=",
    "Tovan CO,.LTD.",
};

const std::set<std::string> kKeptTexts = {
    "Not Selected", "Not Supported", "Not Support", "No Data", "CIE L*a*b* Color distribution ",
    "CIE u' v' Color distribution ", "/YCbCr Direct", "Makernote Error", "Error", "Notice", "Fit",
    "Version 1.60 Beta2", "%1 Format : %2Bytes (Offset:%3)",
    "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell", "P&rogressive",
};

// The files that put an exception's text (what()) in front of the user.
const std::set<std::string> kShowsExceptionText = {"compare/frames/SheetRunner.cpp"};

const char* const kNotShownMarks[] = {"qDebug", "qInfo", "qWarning", "qCritical", "qFatal", "qCDebug", "qCInfo",
                                      "qCWarning", "qCCritical", "std::cerr", "stderr",
                                      "throw", "_error(", "invalid_argument(", "raise(", "static_assert",
                                      "setObjectName", "setStyleSheet"};

// Calls and widgets that put a text on a window.
const char* const kWindowTextMarks[] = {
    "setWindowTitle", "setText", "QMessageBox", "AskUser", "AskTrim", "addButton", "QLabel(", "QPushButton(",
    "QCheckBox(", "QRadioButton(", "QGroupBox(", "setTitle", "setToolTip", "setStatusTip", "showMessage",
    "addItem", "addAction", "setPlaceholderText", "setHeaderLabels", "setLabelText", "QAction("};

struct TLiteral {
    std::size_t Begin;  // offset of the opening quote in the file
    int Line;
    std::string Text;   // as written between the quotes, escapes included
};

struct TSource {
    std::string Code;   // the file with comments and the insides of literals blanked
    std::vector<TLiteral> Literals;
};

bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

TSource Lex(const std::string& s)
{
    TSource out;
    out.Code = s;
    int line = 1;
    std::size_t i = 0;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < s.size(); ++k)
            if (out.Code[k] != '\n')
                out.Code[k] = ' ';
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '#' && (i == 0 || s.find_last_not_of(" \t", i - 1) == std::string::npos
                                || s[s.find_last_not_of(" \t", i - 1)] == '\n')) {
            // A preprocessor line (#include "...").
            const std::size_t end = s.find('\n', i);
            blank(i, end == std::string::npos ? s.size() : end);
            i = end == std::string::npos ? s.size() : end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            const std::size_t end = s.find('\n', i);
            blank(i, end == std::string::npos ? s.size() : end);
            i = end == std::string::npos ? s.size() : end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            std::size_t end = s.find("*/", i + 2);
            end = end == std::string::npos ? s.size() : end + 2;
            line += int(std::count(s.begin() + long(i), s.begin() + long(end), '\n'));
            blank(i, end);
            i = end;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1])) && i > 1 && IsIdent(s[i - 2]))) {
            // A character literal (a digit separator, as in 1'000, is not one).
            std::size_t k = i + 1;
            while (k < s.size() && s[k] != '\'' && s[k] != '\n')
                k += s[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else if (c == '"') {
            const bool raw = i > 0 && s[i - 1] == 'R' && (i < 2 || !IsIdent(s[i - 2]) || s[i - 2] == '8'
                                                         || s[i - 2] == 'u' || s[i - 2] == 'U' || s[i - 2] == 'L');
            std::size_t k = i + 1;
            std::string text;
            if (raw) {
                const std::size_t open = s.find('(', k);
                const std::string close = ")" + s.substr(k, open - k) + "\"";
                const std::size_t end = s.find(close, open);
                text = s.substr(open + 1, end - open - 1);
                k = end + close.size() - 1;
            } else {
                while (k < s.size() && s[k] != '"' && s[k] != '\n') {
                    if (s[k] == '\\' && k + 1 < s.size()) {
                        text += s.substr(k, 2);
                        k += 2;
                    } else
                        text += s[k++];
                }
            }
            out.Literals.push_back({i, line, text});
            line += int(std::count(text.begin(), text.end(), '\n'));
            blank(i + 1, k);
            i = k + 1;
        } else
            ++i;
    }
    return out;
}

// The statement around Offset: from the last ';', '{' or '}' before it to the next ';'.
std::string Statement(const std::string& code, std::size_t offset)
{
    const std::size_t from = code.find_last_of(";{}", offset);
    const std::size_t to = code.find(';', offset);
    const std::size_t b = from == std::string::npos ? 0 : from + 1;
    return code.substr(b, (to == std::string::npos ? code.size() : to) - b);
}

bool HasAny(const std::string& text, const char* const* marks, std::size_t count)
{
    return std::any_of(marks, marks + count, [&](const char* m) { return text.find(m) != std::string::npos; });
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Why Text reads as English for the user, or "" when it does not: two words in a row, neither of
// them allowed. Words are runs of Latin letters, digits, '-' and '\'' holding at least two letters;
// words joined by a blank, with punctuation about it, are in a row; anything else (a Japanese
// letter, a digit, '%', '/') parts them.
std::string EnglishIn(const std::string& literal, bool onWindow)
{
    // \n and \t read as a blank, \" as a quote; a byte given by its number parts words.
    std::string text;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 >= literal.size()) {
            text += literal[i];
            continue;
        }
        const char e = literal[++i];
        if (e == 'n' || e == 't' || e == 'r')
            text += ' ';
        else if (e == 'x') {
            while (i + 1 < literal.size() && std::isxdigit(static_cast<unsigned char>(literal[i + 1])))
                ++i;
            text += '\x01';
        } else if (e >= '0' && e <= '7') {
            while (i + 1 < literal.size() && literal[i + 1] >= '0' && literal[i + 1] <= '7')
                ++i;
            text += '\x01';
        } else
            text += e;
    }
    // A window's text all in Latin letters fails on one English word of its own ("Retry"); keys and
    // names such as "folder" or "SpeedButton1" are not words of that form.
    const bool latinOnly = std::all_of(text.begin(), text.end(), [](char x) { return static_cast<unsigned char>(x) < 0x80; });
    std::string previous;  // the last word not allowed, while the row lasts
    bool blank = false;    // a blank since that word
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalpha(c)) {
            // Blanks and punctuation keep a row (as in "name, the"); anything else parts it.
            if (std::isspace(c))
                blank = true;
            else if (c >= 0x80 || std::strchr(",.;:!?\"()&-'", char(c)) == nullptr)
                previous.clear();
            ++i;
            continue;
        }
        std::size_t k = i;
        while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '-' || text[k] == '\''))
            ++k;
        const std::string word = text.substr(i, k - i);
        i = k;
        const auto letters = std::count_if(word.begin(), word.end(), [](char x) { return std::isalpha(static_cast<unsigned char>(x)); });
        if (letters < 2)
            continue;  // "a", "R" of "(R)": neither counts nor parts
        if (kAllowedWords.count(Lower(word))) {
            previous.clear();
            continue;
        }
        if (onWindow && latinOnly && std::isupper(static_cast<unsigned char>(word[0]))
            && std::all_of(word.begin() + 1, word.end(), [](char x) { return std::islower(static_cast<unsigned char>(x)); }))
            return "the word \"" + word + "\" on a window";
        if (!previous.empty() && blank)
            return "\"" + previous + " " + word + "\"";
        previous = word;
        blank = false;
    }
    return {};
}

struct TFinding {
    std::string Where;
    std::string Text;
    std::string Why;
};

std::vector<std::string> ProductFiles()
{
    std::vector<std::string> files;
    const fs::path root(ORVI_SOURCE_DIR);
    for (const char* folder : kProductFolders)
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                files.push_back(fs::relative(e.path(), root).generic_string());
        }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadText(const std::string& relative)
{
    std::ifstream in(fs::path(ORVI_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<TFinding> EnglishTexts(const std::string& relative)
{
    std::vector<TFinding> found;
    if (kFormatTables.count(relative))
        return found;
    const TSource source = Lex(ReadText(relative));
    for (const TLiteral& l : source.Literals) {
        if (kNotText.count(l.Text) || kKeptTexts.count(l.Text))
            continue;
        const std::string statement = Statement(source.Code, l.Begin);
        if (HasAny(statement, kNotShownMarks, std::size(kNotShownMarks)))
            continue;
        const std::string why = EnglishIn(l.Text, HasAny(statement, kWindowTextMarks, std::size(kWindowTextMarks)));
        if (!why.empty())
            found.push_back({relative + ":" + std::to_string(l.Line), l.Text, why});
    }
    return found;
}

} // namespace

TEST(UserText, NoEnglishSentenceInTheProduct)
{
    const std::vector<std::string> files = ProductFiles();
    ASSERT_GT(files.size(), 100u) << "the product's sources were not found under " << ORVI_SOURCE_DIR;
    std::size_t reported = 0;
    for (const std::string& file : files) {
        for (const TFinding& f : EnglishTexts(file)) {
            ADD_FAILURE() << f.Where << ": " << f.Why << " in \"" << f.Text << "\"";
            ++reported;
        }
    }
    EXPECT_EQ(reported, 0u);
    // Every file named in a list is still there, so no list outlives its reason.
    for (const auto* list : {&kFormatTables, &kShowsExceptionText})
        for (const std::string& name : *list)
            EXPECT_TRUE(std::find(files.begin(), files.end(), name) != files.end()) << name;
}

// The rule sees English where it is and lets the allowed forms pass.
TEST(UserText, RuleReadsSentencesAndWindowTexts)
{
    struct TCase {
        const char* Text;
        bool OnWindow;
        bool English;
    } cases[] = {
        {"creating the temporary file failed (%1): %2", false, true},
        {"\\\"%1\\\" already exists; it was left as it is", false, true},
        {"The name is empty.", false, true},
        {"Retry", true, true},
        {"ファイル名は変更できませんでした。", true, false},
        {"JPEG Bitmap (JPG) (*.jpg);;TIFF Bitmap (TIF) (*.tif)", true, false},
        {"Portable Network Graphics (PNG) (*.png)", false, false},
        {"一時ファイルの作成に失敗しました（Read-only file system）", false, true},
        {"Intel(R) JPEG Library を利用する", false, false},
        {"ICC プロファイルではありません: %1", true, false},
        {"Exif 2.2 / GPS", true, false},
        {"Main/Window", false, false},
        {"exposure", false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(!EnglishIn(c.Text, c.OnWindow).empty(), c.English) << c.Text;
}

// The exception texts are left out only because no window shows them: a new place that shows what()
// must be looked at.
TEST(UserText, ExceptionTextsAreShownOnlyWhereKnown)
{
    for (const std::string& file : ProductFiles()) {
        const TSource source = Lex(ReadText(file));
        const bool shows = source.Code.find(".what()") != std::string::npos;
        EXPECT_EQ(shows, kShowsExceptionText.count(file) == 1) << file;
    }
}
