// Qt's own texts in Japanese once the programs' start-up has loaded Qt's translation.
#include "platform/QtTranslation.h"
#include "viewer/frames/FileDialogTexts.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

TEST(QtTranslation, StandardButtonsAndFileDialogSpeakJapanese)
{
    const QString file = QtTranslationFolder() + QLatin1Char('/') + QString::fromLatin1(kQtTranslationName) + QStringLiteral(".qm");
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString() << " is missing: install qt6-translations-l10n";

    QDialogButtonBox before(QDialogButtonBox::Cancel);
    EXPECT_EQ(before.button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancel");

    QTranslator* translator = InstallQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr);

    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "キャンセル");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text().toStdString(), "開く");

    // Qt's own file dialog, as the save and open commands show it.
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName).toStdString(), "ファイル名(&N):");
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept).toStdString(), "保存(&S)");
    EXPECT_EQ(dialog.labelText(QFileDialog::FileType).toStdString(), "ファイルの種類:");
    // Its columns of file types and dates.
    const QString jpeg = QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")).comment();
    EXPECT_TRUE(jpeg.contains(QStringLiteral("画像"))) << jpeg.toStdString();
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 15), QLocale::ShortFormat).toStdString(), "2026/12/15");

    // The context menu of a text field.
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList captions;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            captions << action->text().section(QLatin1Char('\t'), 0, 0);  // the caption without its key
    EXPECT_TRUE(captions.contains(QStringLiteral("元に戻す(&U)"))) << captions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("すべてを選択"))) << captions.join(QLatin1Char('|')).toStdString();

    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(QLocale::c());
}

// The file dialogs' columns in Japanese on a machine set to C.UTF-8 (this test runs so): a folder's
// type, a file's size and its date, as both programs show them once their start-up is done.
TEST(QtTranslation, FileDialogColumnsAreJapaneseOnAMachineNotSetToJapanese)
{
    ASSERT_NE(QLocale::system().language(), QLocale::Japanese) << "the test is to run under LANG=C.UTF-8";
    QTranslator* translator = InstallQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr);
    InstallFileDialogTexts(*qApp);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(150, 'x')), 150);
    ASSERT_TRUE(file.flush()); // before the time is set, which the write would otherwise move on
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QFileDevice::FileModificationTime));
    file.close();

    const struct {
        const char* Name;
        QString Size, Type, Date;
    } expected[] = {
        {"sub", QString(), QStringLiteral("フォルダ"), QString()},
        {"a.jpg", QStringLiteral("150 バイト"), QString(), QStringLiteral("2026/12/16 9:05")},
    };
    QFileDialog dialog(nullptr, QString(), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show(); // the watch installed above gives it the columns
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    QElapsedTimer guard;
    guard.start();
    while (model->rowCount(view->rootIndex()) < 2 && guard.elapsed() < 20000) // against a hang only
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(model->rowCount(view->rootIndex()), 2);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        QModelIndex row;
        for (int r = 0; r < 2; ++r)
            if (model->index(r, 0, view->rootIndex()).data().toString() == QLatin1String(e.Name))
                row = model->index(r, 0, view->rootIndex());
        ASSERT_TRUE(row.isValid());
        const auto cell = [&](int column) { return row.siblingAtColumn(column).data().toString(); };
        if (!e.Size.isEmpty())
            EXPECT_EQ(cell(1).toStdString(), e.Size.toStdString());
        if (!e.Type.isEmpty())
            EXPECT_EQ(cell(2).toStdString(), e.Type.toStdString());
        if (!e.Date.isEmpty())
            EXPECT_EQ(cell(3).toStdString(), e.Date.toStdString());
        for (int column = 1; column <= 3; ++column) // no English word ("Folder", "bytes", "Dec") in any of them
            EXPECT_FALSE(cell(column).contains(QRegularExpression(QStringLiteral("[A-Za-z][a-z]{2,}"))))
                << column << ": " << cell(column).toStdString();
    }
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(QLocale::c());
}

// A dialog's title is the name of the command that opened it, without the menu's accelerator and
// "...": what the menu shows in any of its forms.
TEST(QtTranslation, DialogTitleIsTheCommandsName)
{
    const struct {
        const char16_t* Caption;
        const char16_t* Title;
    } cases[] = {
        {u"開く(&O)...", u"開く"},
        {u"名前をつけて保存(&A)...", u"名前をつけて保存"},
        {u"印刷画像の生成(&P)", u"印刷画像の生成"},
        {u"&Open...", u"Open"},
        {u"比較(&C)…", u"比較"},
        {u"色 && 明るさ(&B)", u"色 & 明るさ"},
        {u"比較画像の生成", u"比較画像の生成"},
        {u"ファイル（&F）", u"ファイル"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandTitle(QString::fromUtf16(c.Caption)), QString::fromUtf16(c.Title))
            << QString::fromUtf16(c.Caption).toStdString();
}
