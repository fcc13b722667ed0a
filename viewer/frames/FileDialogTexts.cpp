#include "viewer/frames/FileDialogTexts.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The names Qt's file icon provider gives in English whatever the translation.
QString JapaneseTypeName(const QString& english)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("Folder"), QStringLiteral("フォルダ")},
        {QStringLiteral("Drive"), QStringLiteral("ドライブ")},
        {QStringLiteral("File"), QStringLiteral("ファイル")},
        {QStringLiteral("Shortcut"), QStringLiteral("ショートカット")},
        {QStringLiteral("Unknown"), QStringLiteral("不明")},
    };
    if (const auto it = names.constFind(english); it != names.constEnd())
        return *it;
    if (english.endsWith(QLatin1String(" File"))) // "JPG File": a suffix with no known type
        return english.chopped(5) + QStringLiteral(" ファイル");
    return english;
}

// The file model as the dialog shows it, its size, type and date columns written by the program's
// locale (QLocale's default) instead of the machine's.
class TJapaneseColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1: // size: files only, as Qt's model gives it
            if (files->isDir(source))
                return QIdentityProxyModel::data(index, role);
            return QLocale().formattedDataSize(files->size(source));
        case 2:
            return JapaneseTypeName(files->type(source));
        case 3:
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

class TFileDialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched))
                UseJapaneseColumns(*dialog);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void UseJapaneseColumns(QFileDialog& dialog)
{
    // A native dialog has no model of ours to show; the proxy of a dialog that has one stays.
    if (dialog.proxyModel() != nullptr || !dialog.findChild<QFileSystemModel*>())
        return;
    dialog.setProxyModel(new TJapaneseColumns(&dialog));
}

void InstallFileDialogTexts(QApplication& app)
{
    app.installEventFilter(new TFileDialogWatch(&app));
}

QString CommandTitle(const QString& caption)
{
    QString title = caption.trimmed();
    if (title.endsWith(QStringLiteral("...")))
        title.chop(3);
    else if (title.endsWith(u'…'))
        title.chop(1);
    // "(&O)" after the name; then any "&" marking a letter within it ("&&" is a "&" shown).
    static const QRegularExpression accelerator(QStringLiteral("[(（]&[^&][)）]$"));
    title.remove(accelerator);
    title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    title.remove(u'&');
    title.replace(u'\x01', u'&');
    return title.trimmed();
}
