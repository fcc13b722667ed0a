/*
 * Loads Qt's Japanese translation from Qt's installed translation folder and installs it on the
 * application. Only when that succeeds is the default locale set to Japanese; otherwise the
 * default locale stays as it was.
 */
#include "platform/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

QString QtTranslationFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QTranslator* InstallQtTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    const QString folder = QtTranslationFolder();
    if (!translator->load(QString::fromLatin1(kQtTranslationName), folder) || !QCoreApplication::installTranslator(translator)) {
        qWarning().noquote() << QStringLiteral("Qt's Japanese translation %1.qm was not loaded from %2")
                                    .arg(QString::fromLatin1(kQtTranslationName), folder);
        // The translator has App as its parent, so deleting it here frees the unused object now
        // instead of when the application ends.
        delete translator;
        return nullptr;
    }
    // The rest of what Qt's dialogs write by the locale: the file dialog's type names and dates.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return translator;
}
