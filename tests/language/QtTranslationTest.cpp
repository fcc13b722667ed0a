// Qt's own texts in Japanese once the programs' start-up has loaded Qt's translation.
#include "platform/QtTranslation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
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
