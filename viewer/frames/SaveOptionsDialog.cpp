/*
 * A dialog of tabbed encoder options for five formats, with only the pages the format mask allows
 * visible, beside a source view and a result view of an encoded preview. Options pass one way:
 * ReadPage copies a format's options from FParams into m_work and onto the controls. Each edit
 * goes through Changed and ControlsToWork back into m_work, and MakePreview hands the source and a
 * copy of m_work to the previewer. Only the Finished of the latest generation is shown. OkClick
 * writes just the active page's m_work into FParams, so edits made on a page left before OK are
 * lost, because ReadPage reloads that page from FParams.
 */
#include "viewer/frames/SaveOptionsDialog.h"

#include "picture/PictureView.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <vector>

namespace {

const QString kNoMetadata = QStringLiteral("(現バージョンではExif情報などの付帯情報は保持されません)");
// Where the size will appear while the preview is made.
const QString kComputing = QStringLiteral("計算中…");

// The pages in their order on the dialog.
constexpr std::array<TPictureFormat, 5> kPages = {TPictureFormat::Jpeg, TPictureFormat::Tiff, TPictureFormat::Bmp,
                                                  TPictureFormat::Pcx, TPictureFormat::Png};

// Position of the format among the tabs, or -1 for a format not in kPages, such as None.
int PageIndex(TPictureFormat format)
{
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i] == format)
            return int(i);
    return -1;
}

// The colour items of a page with their depths.
struct TColourItem {
    const char* Text;
    TColourDepth Depth;
};
// The TIFF writer writes bilevel and 24-bit pages only.
const std::vector<TColourItem> kTiffColours = {{"B/W", {1, 1}}, {"16M", {3, 8}}};
// "16M" and "16M (32bit)" share the depth {3, 8} and differ only by index 5, which ControlsToWork
// turns into Bits32 and ReadPage restores.
const std::vector<TColourItem> kBmpColours = {{"B/W", {1, 1}}, {"16", {1, 4}}, {"256", {1, 8}},
                                              {"65536", {3, 5}}, {"16M", {3, 8}}, {"16M (32bit)", {3, 8}}};
const std::vector<TColourItem> kPcxColours = {{"B/W", {1, 1}}, {"16", {1, 4}}, {"256", {1, 8}}, {"16M", {3, 8}}};
const std::vector<TColourItem> kPngColours = {{"B/W", {1, 1}}, {"256", {1, 8}}, {"16M", {3, 8}}};

// The TIFF page's compressions with their codes: what the writer codes and the reader reads back.
struct TCodeItem {
    const char* Text;
    int Code;
};
// The codes ride on the items as data, so ComboBox2 maps to codes with findData and currentData
// rather than by index; 1 to 4 are the fax codings IsFaxCode accepts.
const std::vector<TCodeItem> kTiffCompressions = {{"UNCOMPRESSED", 0}, {"CCITT1D", 1}, {"G3FAX1D", 2},
                                                  {"G3FAX2D", 3},      {"G4FAX", 4},   {"PACKBITS", 8}};
bool IsFaxCode(int code) { return code >= 1 && code <= 4; }
// The photometric items in the order of their codes.
enum { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2 };

// Greys out one entry of a combo; it does nothing when the model is not a QStandardItemModel or
// the index has no item.
void SetItemEnabled(QComboBox* combo, int index, bool enabled)
{
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(enabled);
}

QComboBox* Combo(const char* name, const QStringList& items)
{
    auto* c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
}

QComboBox* ColourCombo(const char* name, const std::vector<TColourItem>& items)
{
    QStringList texts;
    for (const TColourItem& item : items)
        texts << QString::fromLatin1(item.Text);
    return Combo(name, texts);
}

// Selects the item of Depth; a depth the list does not hold leaves the choice as it was.
void ShowDepth(QComboBox* combo, const std::vector<TColourItem>& items, const TColourDepth& depth)
{
    // The first match wins, so for BMP the depth {3, 8} selects "16M" at index 4, never the 32-bit
    // entry.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Depth == depth) {
            combo->setCurrentIndex(int(i));
            return;
        }
}

// With no selection (index -1) the result is a default-constructed TColourDepth.
TColourDepth ChosenDepth(const QComboBox* combo, const std::vector<TColourItem>& items)
{
    const int i = combo->currentIndex();
    return i >= 0 && i < int(items.size()) ? items[std::size_t(i)].Depth : TColourDepth{};
}

// For example 1024 gives "1024 バイト".
QString Bytes(qint64 n)
{
    return QString::number(n) + QStringLiteral(" バイト");
}

QLabel* NoticeLabel()
{
    auto* label = new QLabel(kNoMetadata);
    label->setWordWrap(true);
    return label;
}

// Makes an empty page and hands its form layout back through Form, which the constructor reuses to
// fill each page in turn.
QWidget* Page(QFormLayout*& form)
{
    auto* page = new QWidget;
    form = new QFormLayout(page);
    return page;
}

} // namespace

// Replaces the kFormatMaskCurrent bit with the bit of Current's format. For example, Current plus
// PNG with a JPEG current format gives the JPEG and PNG bits; without that bit the mask comes back
// unchanged.
int TfIOPreviews::ResolveMask(int mask, TPictureFormat current)
{
    if (mask & kFormatMaskCurrent)
        mask |= FormatMaskBit(current);
    mask &= ~kFormatMaskCurrent;
    return mask;
}

// Counts rows padded to 32 bits, with any depth other than 1 taken as 24. A 1-bit picture 100 wide
// and 10 high gives (100 + 31) / 32 * 4 = 16 bytes a row, 160 in all; at 24 bits a row is (2400 +
// 31) / 32 * 4 = 300 bytes.
QString TfIOPreviews::SizeBeforeEncoding(const QImage& picture)
{
    const qint64 bits = picture.depth() == 1 ? 1 : 24;
    return Bytes((bits * picture.width() + 31) / 32 * 4 * picture.height());
}

TfIOPreviews::TfIOPreviews(const QImage& picture, int formatMask, TSaveOptions& options, QWidget* parent)
    : QDialog(parent), FParams(options), m_work(options), m_mask(formatMask)
{
    setObjectName(QStringLiteral("fIOPreviews"));
    setWindowTitle(QStringLiteral("保存オプション"));
    // A 24-bit picture (the shown picture is one) is shown and encoded as it is: converting a large
    // one here would keep the dialog from appearing.
    const bool asItIs = picture.depth() == 1 || picture.format() == QImage::Format_BGR888
        || picture.format() == QImage::Format_RGB888;
    // Any other format is converted once here, so the views and the previewer only ever get a
    // 1-bit or a 24-bit picture.
    m_source = asItIs ? picture : picture.convertToFormat(QImage::Format_RGB888);

    Pages = new QTabWidget;
    Pages->setObjectName(QStringLiteral("Pages"));
    QFormLayout* form = nullptr;

    // JPEG
    QWidget* jpeg = Page(form);
    Edit22 = new QLineEdit;
    Edit22->setObjectName(QStringLiteral("Edit22"));
    Edit22->setMaximumWidth(50);
    TrackBar1 = new QSlider(Qt::Horizontal);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // The slider moves in tens, but the quality is read from the edit's text, so a typed 75 is
    // kept as it is.
    TrackBar1->setRange(10, 100);
    TrackBar1->setPageStep(10);
    TrackBar1->setSingleStep(10);
    TrackBar1->setTickInterval(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    auto* quality = new QHBoxLayout;
    quality->addWidget(Edit22);
    quality->addWidget(TrackBar1);
    form->addRow(QStringLiteral("品質:"), quality);
    // The item index is the DctMethod value, 0 to 2.
    ComboBox1 = Combo("ComboBox1", {QStringLiteral("ISLOW"), QStringLiteral("IFAST"), QStringLiteral("FLOAT")});
    form->addRow(QStringLiteral("DCT 方式:"), ComboBox1);
    CheckBox2 = new QCheckBox(QStringLiteral("最適ハフマン符号(&O)"));
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    form->addRow(CheckBox2);
    Edit23 = new QSpinBox;
    Edit23->setObjectName(QStringLiteral("Edit23"));
    Edit23->setRange(0, 100);
    Edit23->setSingleStep(10);
    form->addRow(QStringLiteral("スムージング:"), Edit23);
    CheckBox3 = new QCheckBox(QStringLiteral("プログレッシブ(&R)"));
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    form->addRow(CheckBox3);
    form->addRow(NoticeLabel());
    Pages->addTab(jpeg, QStringLiteral("JPEG"));

    // TIFF
    QWidget* tiff = Page(form);
    ComboBox2 = Combo("ComboBox2", {});
    for (const TCodeItem& item : kTiffCompressions)
        ComboBox2->addItem(QString::fromLatin1(item.Text), item.Code);
    form->addRow(QStringLiteral("圧縮:"), ComboBox2);
    Edit1 = new QSpinBox;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setRange(0, 1000);
    form->addRow(QStringLiteral("ページ番号:"), Edit1);
    ComboBox3 = Combo("ComboBox3", {QStringLiteral("WHITEISZERO"), QStringLiteral("BLACKISZERO"), QStringLiteral("RGB")});
    form->addRow(QStringLiteral("色の表し方:"), ComboBox3);
    ComboBox4 = ColourCombo("ComboBox4", kTiffColours);
    form->addRow(QStringLiteral("色数:"), ComboBox4);
    Edit5 = new QLineEdit;
    Edit5->setObjectName(QStringLiteral("Edit5"));
    form->addRow(QStringLiteral("説明:"), Edit5);
    form->addRow(NoticeLabel());
    Pages->addTab(tiff, QStringLiteral("TIFF"));

    // BMP
    QWidget* bmp = Page(form);
    ComboBox6 = Combo("ComboBox6", {QStringLiteral("UNCOMPRESSED"), QStringLiteral("RLE")});
    form->addRow(QStringLiteral("圧縮:"), ComboBox6);
    ComboBox7 = ColourCombo("ComboBox7", kBmpColours);
    form->addRow(QStringLiteral("色数:"), ComboBox7);
    Pages->addTab(bmp, QStringLiteral("BMP"));

    // PCX
    QWidget* pcx = Page(form);
    ComboBox8 = Combo("ComboBox8", {QStringLiteral("UNCOMPRESSED"), QStringLiteral("RLE")});
    form->addRow(QStringLiteral("圧縮:"), ComboBox8);
    ComboBox9 = ColourCombo("ComboBox9", kPcxColours);
    form->addRow(QStringLiteral("色数:"), ComboBox9);
    Pages->addTab(pcx, QStringLiteral("PCX"));

    // PNG
    QWidget* png = Page(form);
    ComboBox10 = ColourCombo("ComboBox10", kPngColours);
    form->addRow(QStringLiteral("色数:"), ComboBox10);
    Panel1 = new QPushButton(QStringLiteral("変更..."));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setToolTip(QStringLiteral("背景色を選択"));
    Panel1->setIconSize(QSize(32, 16));
    form->addRow(QStringLiteral("背景色:"), Panel1);
    ComboBox11 = Combo("ComboBox11", {QStringLiteral("NONE"), QStringLiteral("SUB"), QStringLiteral("PAETH")});
    form->addRow(QStringLiteral("フィルタ:"), ComboBox11);
    CheckBox6 = new QCheckBox(QStringLiteral("インターレース(&N)"));
    CheckBox6->setObjectName(QStringLiteral("CheckBox6"));
    form->addRow(CheckBox6);
    // Index 0 is NONE, 1 to 8 are the levels and 9 is MAX; the index is stored as
    // CompressionLevel.
    QStringList levels{QStringLiteral("NONE")};
    for (int i = 1; i <= 8; ++i)
        levels << QString::number(i);
    levels << QStringLiteral("MAX");
    ComboBox12 = Combo("ComboBox12", levels);
    form->addRow(QStringLiteral("圧縮レベル:"), ComboBox12);
    Pages->addTab(png, QStringLiteral("PNG"));

    // Views, sizes and buttons.
    SourceView = new TPictureView;
    SourceView->setObjectName(QStringLiteral("ImageEn1"));
    ResultView = new TPictureView;
    ResultView->setObjectName(QStringLiteral("ImageEn2"));
    for (TPictureView* v : {SourceView, ResultView}) {
        v->setMinimumSize(240, 180);
        v->SetMouseInteract(TPictureView::miZoom | TPictureView::miScroll);
        // Small views: the picture is dragged, without scroll bars taking room from it.
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    OriginalSize = new QLabel;
    OriginalSize->setObjectName(QStringLiteral("OriginalSize"));
    CompressedSize = new QLabel;
    CompressedSize->setObjectName(QStringLiteral("CompressedSize"));
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Button1 = new QPushButton(QStringLiteral("OK"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("キャンセル(&C)"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("プレビュー(&P)"));
    Button3->setObjectName(QStringLiteral("Button3"));
    LockPreviewButton = new QToolButton;
    LockPreviewButton->setObjectName(QStringLiteral("SpeedButton1"));
    LockPreviewButton->setCheckable(true);
    LockPreviewButton->setToolTip(QStringLiteral("設定を変えるたびにプレビュー"));
    LockPreviewButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    auto* views = new QGridLayout;
    views->addWidget(new QLabel(QStringLiteral("元画像:")), 0, 0);
    views->addWidget(new QLabel(QStringLiteral("結果:")), 0, 1);
    views->addWidget(SourceView, 1, 0);
    views->addWidget(ResultView, 1, 1);
    auto* sizes = new QFormLayout;
    sizes->addRow(QStringLiteral("元のサイズ:"), OriginalSize);
    sizes->addRow(QStringLiteral("圧縮後のサイズ:"), CompressedSize);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LockPreviewButton);
    buttons->addWidget(Button3);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* top = new QHBoxLayout;
    top->addWidget(Pages);
    auto* right = new QVBoxLayout;
    right->addLayout(views);
    right->addLayout(sizes);
    right->addWidget(ProgressBar1);
    top->addLayout(right, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);

    m_previewer = new TSavePreviewer(this);
    // Progress of a preview that a newer one has superseded carries an old generation and leaves
    // the bar alone.
    connect(m_previewer, &TSavePreviewer::Progress, this, [this](std::uint64_t generation, int percent) {
        if (generation == m_previewGeneration)
            ProgressBar1->setValue(percent);
    });
    connect(m_previewer, &TSavePreviewer::Finished, this, &TfIOPreviews::PreviewFinished);

    // The result view follows the source view's zoom and scroll.
    connect(SourceView, &TPictureView::ViewChanged, this, [this] {
        ResultView->SetZoom(SourceView->Zoom());
        ResultView->SetViewXY(SourceView->ViewX(), SourceView->ViewY());
    });
    // The quality edit and the track bar follow each other.
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int v) {
        // setText does not emit textEdited, so this never loops back into the edit's handler.
        if (Edit22->text() != QString::number(v))
            Edit22->setText(QString::number(v));
        Changed();
    });
    // Text that is not a number puts the slider at 50, the fallback ControlsToWork also uses. The
    // slider's signals are blocked so Changed runs once, here. A typed 5 shows as 10 on the slider
    // (its minimum) but is stored as 5, within ControlsToWork's clamp of 1 to 100.
    connect(Edit22, &QLineEdit::textEdited, this, [this] {
        bool ok = false;
        const int v = Edit22->text().toInt(&ok);
        const QSignalBlocker block(TrackBar1);
        TrackBar1->setValue(ok ? v : 50);
        Changed();
    });
    // Connected before the loop below, so on a TIFF compression or photometric change TiffRules
    // settles the combos before Changed reads them.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { TiffRules(); });
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] { TiffRules(); });
    for (QComboBox* c : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox6, ComboBox7, ComboBox8, ComboBox9,
                         ComboBox10, ComboBox11, ComboBox12})
        connect(c, &QComboBox::currentIndexChanged, this, &TfIOPreviews::Changed);
    for (QCheckBox* c : {CheckBox2, CheckBox3, CheckBox6})
        connect(c, &QCheckBox::toggled, this, &TfIOPreviews::Changed);
    for (QSpinBox* s : {Edit23, Edit1})
        connect(s, &QSpinBox::valueChanged, this, &TfIOPreviews::Changed);
    connect(Edit5, &QLineEdit::textEdited, this, &TfIOPreviews::Changed);
    // PickColour, when set, stands in for the colour dialog. A cancelled choice (an invalid
    // colour) or the same colour changes nothing. The background has no control for ControlsToWork
    // to read, so it is written straight into m_work.
    connect(Panel1, &QPushButton::clicked, this, [this] {
        const auto& b = m_work.Png.Background;
        const QColor current(b[0], b[1], b[2]);
        const QColor chosen = PickColour ? PickColour(current) : QColorDialog::getColor(current, this);
        if (!chosen.isValid() || chosen == current)
            return;
        m_work.Png.Background[0] = std::uint8_t(chosen.red());
        m_work.Png.Background[1] = std::uint8_t(chosen.green());
        m_work.Png.Background[2] = std::uint8_t(chosen.blue());
        ShowBackground(chosen);
        Changed();
    });
    // While the preview follows every change, the manual preview button is disabled.
    connect(LockPreviewButton, &QToolButton::toggled, this, [this](bool down) { Button3->setEnabled(!down); });
    connect(Button3, &QPushButton::clicked, this, &TfIOPreviews::MakePreview);
    connect(Button1, &QPushButton::clicked, this, &TfIOPreviews::OkClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // A new tab reloads its options from FParams and previews them, but only once the dialog is
    // activated. The constructor's own selection of a tab runs with the signals blocked.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int i) {
        if (m_activated && i >= 0 && i < int(kPages.size())) {
            ReadPage(kPages[std::size_t(i)]);
            MakePreview();
        }
    });

    // The pages of the mask; the first of them is active.
    LockPreviewButton->setChecked(true);
    Button3->setEnabled(false);
    // A page shows when the mask holds kFormatMaskAll or that page's own bit.
    for (std::size_t i = 0; i < kPages.size(); ++i)
        Pages->setTabVisible(int(i), (m_mask & kFormatMaskAll) || (m_mask & FormatMaskBit(kPages[i])));
    // Selected with the signals blocked, so the tab handler neither reloads nor previews; ReadPage
    // below does the loading. If no page is visible, ActiveFormat gives None and ReadPage changes
    // nothing.
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (Pages->isTabVisible(int(i))) {
            const QSignalBlocker block(Pages);
            Pages->setCurrentIndex(int(i));
            break;
        }
    ReadPage(ActiveFormat());
    OriginalSize->setText(SizeBeforeEncoding(m_source));
    SourceView->SetBitmap(m_source);
    adjustSize(); // the views have their sizes before the picture is fitted to them
}

TfIOPreviews::~TfIOPreviews() { m_previewer->Abort(); } // the previewer, a child, joins its worker

void TfIOPreviews::done(int result)
{
    // A preview under way is of no use any more: it stops between rows, and the dialog waits for it.
    m_previewer->Abort();
    m_previewer->Wait();
    QDialog::done(result);
}

bool TfIOPreviews::PreviewBusy() const { return m_previewer->Busy(); }

// None also when the current tab is hidden, as happens when the mask matches no page.
TPictureFormat TfIOPreviews::ActiveFormat() const
{
    const int i = Pages->currentIndex();
    return i >= 0 && i < int(kPages.size()) && Pages->isTabVisible(i) ? kPages[std::size_t(i)] : TPictureFormat::None;
}

// Formats without a visible page are ignored. Selecting the current index again emits no
// currentChanged, so that case reloads and previews here. Otherwise m_activated is set first so
// the tab handler does both.
void TfIOPreviews::ShowPage(TPictureFormat format)
{
    const int i = PageIndex(format);
    if (i < 0 || !Pages->isTabVisible(i))
        return;
    if (Pages->currentIndex() == i) {
        ReadPage(format);
        MakePreview();
    } else {
        m_activated = true;
        Pages->setCurrentIndex(i);
    }
}

// Only the first show fits the source view and starts a preview. If ShowPage has already set
// m_activated, the view is not fitted here.
void TfIOPreviews::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_activated)
        return;
    m_activated = true;
    SourceView->Fit();
    MakePreview(); // on the worker: the dialog is drawn at once
}

// m_loading keeps Changed quiet while the controls are set. The closing ControlsToWork reads them
// back, so m_work holds what they show after clamping and the TIFF rules.
void TfIOPreviews::ReadPage(TPictureFormat format)
{
    m_loading = true;
    switch (format) {
    case TPictureFormat::Jpeg: {
        m_work.Jpeg = FParams.Jpeg;
        const auto& o = m_work.Jpeg;
        Edit22->setText(QString::number(o.Quality));
        TrackBar1->setValue(o.Quality);
        ComboBox1->setCurrentIndex(std::clamp(o.DctMethod, 0, 2));
        CheckBox2->setChecked(o.OptimalHuffman);
        Edit23->setValue(o.Smoothing);
        CheckBox3->setChecked(o.Progressive);
        break;
    }
    case TPictureFormat::Tiff: {
        m_work.Tiff = FParams.Tiff;
        const auto& o = m_work.Tiff;
        // The options shown as the writer takes them: black and white is a bilevel page, any other
        // colours a 24-bit one; a code the writer does not have, or a fax coding of a 24-bit page,
        // is written uncompressed.
        const bool bilevel = PaletteColours(o.Colours) == 2;
        const int compression = ComboBox2->findData(o.Compression);
        // For example, a stored G3FAX2D (3) with 16M colours shows as UNCOMPRESSED, and a code
        // missing from the list (findData gives -1) also falls to index 0.
        ComboBox2->setCurrentIndex(compression >= 0 && (bilevel || !IsFaxCode(o.Compression)) ? compression : 0);
        Edit1->setValue(o.ImageIndex);
        // TiffRules then turns BLACKISZERO into WHITEISZERO when the compression is a fax coding.
        ComboBox3->setCurrentIndex(bilevel ? kBlackIsZero : kRgb);
        TiffRules();
        Edit5->setText(o.Description);
        break;
    }
    case TPictureFormat::Bmp: {
        m_work.Bmp = FParams.Bmp;
        const auto& o = m_work.Bmp;
        ComboBox6->setCurrentIndex(o.Rle ? 1 : 0);
        ShowDepth(ComboBox7, kBmpColours, o.Colours);
        if (o.Bits32 && o.Colours == TColourDepth{3, 8})
            ComboBox7->setCurrentIndex(5);
        break;
    }
    case TPictureFormat::Pcx: {
        m_work.Pcx = FParams.Pcx;
        const auto& o = m_work.Pcx;
        ComboBox8->setCurrentIndex(o.Rle ? 1 : 0);
        ShowDepth(ComboBox9, kPcxColours, o.Colours);
        break;
    }
    case TPictureFormat::Png: {
        m_work.Png = FParams.Png;
        const auto& o = m_work.Png;
        ShowDepth(ComboBox10, kPngColours, o.Colours);
        ShowBackground(QColor(o.Background[0], o.Background[1], o.Background[2]));
        ComboBox11->setCurrentIndex(std::clamp(o.Filter, 0, 2));
        CheckBox6->setChecked(o.Interlaced);
        ComboBox12->setCurrentIndex(std::clamp(o.CompressionLevel, 0, 9));
        break;
    }
    case TPictureFormat::None:
        break;
    }
    m_loading = false;
    ControlsToWork();
}

// What the TIFF writer makes of the choices, shown as it will be written: a fax coding makes a
// bilevel page whose white is zero; uncompressed and PackBits pages are bilevel with black as zero,
// or 24-bit RGB. A grey interpretation allows black and white only; RGB allows 16M only.
void TfIOPreviews::ShowBackground(const QColor& colour)
{
    // The swatch has the button's icon size, 32 by 16, and is framed in the text colour.
    QPixmap swatch(Panel1->iconSize());
    swatch.fill(colour);
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText)); // a white or a black swatch still shows
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    Panel1->setIcon(QIcon(swatch));
}

// m_loading is saved and restored, so a call from ReadPage leaves it set and a call from a combo
// leaves it clear. The forced selections run with the signals blocked, so they neither re-enter
// this method nor start extra previews. For example, G4FAX forces WHITEISZERO and locks the
// colours to B/W (index 0); PACKBITS with WHITEISZERO moves to BLACKISZERO, and RGB forces 16M
// (index 1).
void TfIOPreviews::TiffRules()
{
    const bool loading = m_loading;
    m_loading = true;
    const bool fax = IsFaxCode(ComboBox2->currentData().toInt());
    {
        const QSignalBlocker block(ComboBox3);
        if (fax)
            ComboBox3->setCurrentIndex(kWhiteIsZero);
        else if (ComboBox3->currentIndex() == kWhiteIsZero)
            ComboBox3->setCurrentIndex(kBlackIsZero);
    }
    SetItemEnabled(ComboBox3, kWhiteIsZero, fax);
    SetItemEnabled(ComboBox3, kBlackIsZero, !fax);
    SetItemEnabled(ComboBox3, kRgb, !fax);
    ComboBox3->setEnabled(!fax);
    const bool grey = ComboBox3->currentIndex() != kRgb;
    {
        const QSignalBlocker block(ComboBox4);
        ComboBox4->setCurrentIndex(grey ? 0 : 1);
    }
    SetItemEnabled(ComboBox4, 0, grey);
    SetItemEnabled(ComboBox4, 1, !grey);
    ComboBox4->setEnabled(!grey);
    m_loading = loading;
}

// Reads only the active page's controls. The JPEG quality comes from the edit's text, falling back
// to 50 and clamped to 1 to 100. The TIFF photometric is the combo index, whose order follows the
// codes.
void TfIOPreviews::ControlsToWork()
{
    switch (ActiveFormat()) {
    case TPictureFormat::Jpeg: {
        bool ok = false;
        const int q = Edit22->text().toInt(&ok);
        m_work.Jpeg.Quality = std::clamp(ok ? q : 50, 1, 100);
        m_work.Jpeg.DctMethod = ComboBox1->currentIndex();
        m_work.Jpeg.OptimalHuffman = CheckBox2->isChecked();
        m_work.Jpeg.Smoothing = Edit23->value();
        m_work.Jpeg.Progressive = CheckBox3->isChecked();
        break;
    }
    case TPictureFormat::Tiff:
        m_work.Tiff.Compression = ComboBox2->currentData().toInt();
        m_work.Tiff.ImageIndex = Edit1->value();
        m_work.Tiff.Photometric = ComboBox3->currentIndex();
        m_work.Tiff.Colours = ChosenDepth(ComboBox4, kTiffColours);
        m_work.Tiff.Description = Edit5->text();
        break;
    case TPictureFormat::Bmp:
        m_work.Bmp.Rle = ComboBox6->currentIndex() == 1;
        m_work.Bmp.Colours = ChosenDepth(ComboBox7, kBmpColours);
        m_work.Bmp.Bits32 = ComboBox7->currentIndex() == 5;
        break;
    case TPictureFormat::Pcx:
        m_work.Pcx.Rle = ComboBox8->currentIndex() == 1;
        m_work.Pcx.Colours = ChosenDepth(ComboBox9, kPcxColours);
        break;
    case TPictureFormat::Png:
        m_work.Png.Colours = ChosenDepth(ComboBox10, kPngColours);
        m_work.Png.Filter = ComboBox11->currentIndex();
        m_work.Png.Interlaced = CheckBox6->isChecked();
        m_work.Png.CompressionLevel = ComboBox12->currentIndex();
        break;
    case TPictureFormat::None:
        break;
    }
}

// Edits made while loading are ignored. A preview starts only after activation and while the
// auto-preview button is down.
void TfIOPreviews::Changed()
{
    if (m_loading)
        return;
    ControlsToWork();
    if (m_activated && LockPreviewButton->isChecked())
        MakePreview();
}

// The source and a copy of m_work go with the request. The generation returned is remembered, so
// results and progress of earlier requests are dropped.
void TfIOPreviews::MakePreview()
{
    const TPictureFormat format = ActiveFormat();
    if (format == TPictureFormat::None)
        return;
    ProgressBar1->setValue(0);
    CompressedSize->setText(kComputing);
    TSavePreviewRequest request;
    request.Source = m_source;
    request.Format = format;
    request.Options = m_work;
    m_previewGeneration = m_previewer->Start(request);
}

// A failed preview shows "-" as its size; in either case the result is shown with the source
// view's zoom and scroll, so the two views stay aligned.
void TfIOPreviews::PreviewFinished(std::uint64_t generation, const TSavePreview& preview)
{
    if (generation != m_previewGeneration)
        return;
    CompressedSize->setText(preview.Ok ? Bytes(preview.Size) : QStringLiteral("-"));
    ResultView->SetBitmap(preview.Result);
    ResultView->SetZoom(SourceView->Zoom());
    ResultView->SetViewXY(SourceView->ViewX(), SourceView->ViewY());
    ProgressBar1->setValue(0);
}

// Copies one format's working options into FParams and leaves the others untouched.
void TfIOPreviews::WritePage(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Jpeg: FParams.Jpeg = m_work.Jpeg; break;
    case TPictureFormat::Tiff: FParams.Tiff = m_work.Tiff; break;
    case TPictureFormat::Bmp: FParams.Bmp = m_work.Bmp; break;
    case TPictureFormat::Pcx: FParams.Pcx = m_work.Pcx; break;
    case TPictureFormat::Png: FParams.Png = m_work.Png; break;
    case TPictureFormat::None: break;
    }
}

void TfIOPreviews::OkClick()
{
    // The controls are read once more before the active page is written; accept then passes
    // through done, which stops any preview.
    ControlsToWork();
    WritePage(ActiveFormat());
    accept();
}

// When the path's format gives no mask bit, no dialog appears and the result is true with Options
// untouched; otherwise only that format's page is offered.
bool AskSaveOptions(QWidget* parent, const QImage& picture, const QString& path, TSaveOptions& options)
{
    const int mask = FormatMaskBit(FormatOfPath(path));
    if (mask == 0)
        return true;
    TfIOPreviews dialog(picture, mask, options, parent);
    return dialog.exec() == QDialog::Accepted;
}
