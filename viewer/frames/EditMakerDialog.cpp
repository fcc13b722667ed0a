/*
 * Builds the marker editor as three tabs (basic options, comment, ICC profile) above an OK and
 * Cancel row, and keeps OK enabled only while the options would change the file. Every option
 * button and each comment edit ends in noEditClick, which compares the state with InitialComment.
 * CommentChanged keeps typed or pasted text within the length limit by cutting the overflow back
 * out of the box; m_commentText holds the text before the edit, and m_showingComment lets
 * ShowComment load a longer comment whole. A profile picked from a file or the menu goes through
 * openicmfile and selects addICC.
 */
#include "viewer/frames/EditMakerDialog.h"

#include "colour/ColourManagement.h"
#include "viewer/core/JpegMarkers.h"
#include "viewer/frames/ICCDialog.h"

#include "viewer/frames/DialogButtons.h"

#include <QCheckBox>
#include <QCursor>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString kProfileFilter = QStringLiteral("ICC Profile(*.icm *.icc);;すべてのファイル(*.*)");
} // namespace

TEditMakerDialog::TEditMakerDialog(QWidget* parent, const QStringList& folders) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("JPEGマーカー編集"));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    layout->addWidget(Pages);

    auto* basic = new QWidget(Pages);
    auto* bl = new QVBoxLayout(basic);
    noEditExif = new QRadioButton(QStringLiteral("変更しない"), basic);
    convJFIF = new QRadioButton(QStringLiteral("JFIF形式に変換 (Exif情報を削除)"), basic);
    isThumb = new QCheckBox(QStringLiteral("サムネイル再構築 (Exif/Adobe)"), basic);
    isThumb->setEnabled(false);
    time = new QCheckBox(QStringLiteral("ファイルの更新時刻を維持(&U)"), basic);
    Trash = new QCheckBox(QStringLiteral("編集前のファイルをごみ箱に移動(&D)"), basic);
    Trash->setChecked(true);
    Conform = new QCheckBox(QStringLiteral("確認メッセージを表示しない(&H)"), basic);
    for (QWidget* w : std::initializer_list<QWidget*>{noEditExif, convJFIF, isThumb, time, Trash, Conform})
        bl->addWidget(w);
    bl->addStretch(1);
    Pages->addTab(basic, QStringLiteral("基本設定"));

    auto* notes = new QWidget(Pages);
    auto* nl = new QVBoxLayout(notes);
    comment = new QPlainTextEdit(notes);
    // The filter lets Shift+Enter in the comment box confirm the dialog instead of adding a line.
    comment->installEventFilter(this);
    nl->addWidget(comment);
    commentLimit = new QLabel(notes);
    commentLimit->setObjectName(QStringLiteral("commentLimit"));
    commentLimit->setWordWrap(true);
    commentLimit->hide();
    nl->addWidget(commentLimit);
    Pages->addTab(notes, QStringLiteral("コメント"));

    auto* icc = new QWidget(Pages);
    auto* il = new QVBoxLayout(icc);
    noEdit = new QRadioButton(QStringLiteral("変更しない"), icc);
    DelICC = new QRadioButton(QStringLiteral("ICCプロファイルを削除"), icc);
    addICC = new QRadioButton(QStringLiteral("ICCプロファイルを付加・変更"), icc);
    for (QRadioButton* r : {noEdit, DelICC, addICC})
        il->addWidget(r);
    auto* form = new QFormLayout;
    sp = new QToolButton(icc);
    sp->setText(QStringLiteral("参照(&M)"));
    sp->setToolTip(QStringLiteral("ICCファイルの参照"));
    title1 = new QLineEdit(icc);
    title1->setReadOnly(true);
    desc1 = new QLineEdit(icc);
    desc1->setReadOnly(true);
    form->addRow(QStringLiteral("タイトル"), title1);
    form->addRow(QStringLiteral("概要"), desc1);
    form->addRow(QString(), sp);
    il->addLayout(form);
    outbtn = new QPushButton(QStringLiteral("内蔵ICC書き出し(&W)"), icc);
    il->addWidget(outbtn);
    il->addStretch(1);
    Pages->addTab(icc, QStringLiteral("ICC プロファイル"));

    const TDialogButtons buttons = AddOkCancelRow(this, layout);
    ok = buttons.Ok;
    can = buttons.Cancel;

    // value(0) gives an empty start folder when the system lists no colour folder.
    OpenICM = [this] { return QFileDialog::getOpenFileName(this, QString(), SystemColourFolders().value(0), kProfileFilter); };
    SaveICM = [this] { return QFileDialog::getSaveFileName(this, QString(), QString(), kProfileFilter); };
    input = new QMenu(this);
    connect(input->addAction(QStringLiteral("ファイルを指定(&O)")), &QAction::triggered, this, [this] {
        if (const QString f = OpenICM(); !f.isEmpty()) {
            openicmfile(f);
            addICC->setChecked(true);
            noEditClick();
        }
    });
    input->addSeparator();
    // A menu entry acts like a chosen file: it loads the profile, selects adding it and rechecks
    // OK.
    BuildProfileMenu(input, dcInput | dcColourSpace, [this](const QString& path) {
        openicmfile(path);
        addICC->setChecked(true);
        noEditClick();
    }, folders.isEmpty() ? SystemColourFolders() : folders);
    connect(sp, &QToolButton::clicked, this, [this] { input->popup(QCursor::pos()); });
    connect(outbtn, &QPushButton::clicked, this, [this] {
        // Nothing is exported when the save dialog is cancelled or no exporter has been set.
        if (const QString path = SaveICM(); !path.isEmpty() && ExportEmbeddedIcc)
            ExportEmbeddedIcc(path);
    });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{convJFIF, noEditExif, isThumb, noEdit, DelICC, addICC})
        connect(b, &QAbstractButton::clicked, this, &TEditMakerDialog::noEditClick);
    connect(comment, &QPlainTextEdit::textChanged, this, &TEditMakerDialog::CommentChanged);
    // The dialog starts with no profile chosen, shown as 未選択.
    openicmfile(QString());
}

void TEditMakerDialog::openicmfile(const QString& path)
{
    if (path.isEmpty()) {
        title1->setText(QStringLiteral("未選択"));
        desc1->clear();
    } else {
        QString title, description;
        if (ProfileTitleAndDescription(path, title, description)) {
            title1->setText(title);
            desc1->setText(description);
        }
    }
    m_profile = path;
}

void TEditMakerDialog::ShowComment(const QString& text)
{
    // While this is set, CommentChanged skips its cut, so a stored comment longer than the limit
    // is shown whole.
    m_showingComment = true;
    commentLimit->hide();
    comment->setPlainText(text);
    m_showingComment = false;
    // Read back from the box, so InitialComment holds the box's own line ends and equals an
    // untouched box; noEditClick then runs against the new InitialComment.
    m_commentText = comment->toPlainText();
    InitialComment = m_commentText;
    noEditClick();
}

// What the user types or pastes never takes the box past kMaxJpegCommentChars characters, nor past
// the length of the comment the file held when that is longer (shown whole, it may be edited freely
// up to its own length): of an insertion, what fits is kept. Deleting and replacing by no more are
// always allowed.
void TEditMakerDialog::CommentChanged()
{
    const QString text = comment->toPlainText();
    const QString& before = m_commentText;
    // A stored comment longer than kMaxJpegCommentChars raises the limit to its own length.
    const qsizetype limit = std::max<qsizetype>(kMaxJpegCommentChars, InitialComment.size());
    if (!m_showingComment && text.size() > limit) {
        // The change is what lies between the start and the end the two texts have in common,
        // taken at whole characters.
        qsizetype start = 0;
        // Example with limit 10: before is abcdefgh (8) and XYZW is pasted after abcd, giving
        // abcdXYZWefgh (12). The prefix gives start 4; the suffix loop stops at end 4, bounded by
        // before.size() - start; inserted is 12 - 4 - 4 = 4 and keep is 4 - (12 - 10) = 2, so XY
        // stays and ZW (positions 6 to 8) is cut, leaving abcdXYefgh, 10 characters.
        while (start < before.size() && start < text.size() && text[start] == before[start])
            ++start;
        // Backs off one unit when the common prefix stops inside a surrogate pair, so the whole
        // pair counts as changed.
        if (start > 0 && text[start - 1].isHighSurrogate())
            --start;
        qsizetype end = 0;
        while (end < before.size() - start && end < text.size() - start
               && text[text.size() - 1 - end] == before[before.size() - 1 - end])
            ++end;
        // Likewise the common suffix never begins with the low half of a pair.
        if (end > 0 && text[text.size() - end].isLowSurrogate())
            --end;
        const qsizetype inserted = text.size() - start - end;
        qsizetype keep = inserted - (text.size() - limit);
        // The kept part never ends on the high half of a pair; a keep of 0 cuts the whole
        // insertion.
        if (keep > 0 && text[start + keep - 1].isHighSurrogate())
            --keep;
        QTextCursor cut(comment->document());
        cut.setPosition(int(start + keep));
        cut.setPosition(int(start + inserted), QTextCursor::KeepAnchor);
        // Why the typing stopped: a comment the file held longer than a new one may be is kept to
        // its own length.
        commentLimit->setText(limit > kMaxJpegCommentChars
                                  ? QStringLiteral("このファイルのコメントは %1 文字を超えているため、元の長さ（%2 文字）より長くはできません。")
                                        .arg(kMaxJpegCommentChars)
                                        .arg(limit)
                                  : QStringLiteral("コメントは %1 文字までです。").arg(kMaxJpegCommentChars));
        commentLimit->show();
        cut.removeSelectedText(); // comes back here with the text that fits
        // Returning leaves m_commentText at the earlier text until the cut's own change arrives.
        return;
    }
    m_commentText = text;
    noEditClick();
}

void TEditMakerDialog::noEditClick()
{
    // OK is off only when the profile and Exif are left alone, the comment equals InitialComment
    // and no thumbnail rebuild is asked for; the time, trash and confirmation boxes alone never
    // turn it on.
    ok->setEnabled(!(noEdit->isChecked() && noEditExif->isChecked() && comment->toPlainText() == InitialComment
                     && !isThumb->isChecked()));
}

namespace {
bool isShiftEnter(const QKeyEvent* e)
{
    // Other modifiers held with Shift still count, since only the Shift bit is tested.
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier);
}
} // namespace

void TEditMakerDialog::keyPressEvent(QKeyEvent* e)
{
    if (isShiftEnter(e)) {
        // The key is consumed even while OK is off, so Shift+Enter never falls through to the
        // dialog's default handling.
        if (ok->isEnabled())
            accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TEditMakerDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == comment && e->type() == QEvent::KeyPress && isShiftEnter(static_cast<QKeyEvent*>(e))) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        // Returning true keeps the key from the box, so no new line is inserted.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
