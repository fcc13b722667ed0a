#pragma once
// Qt's own texts in Japanese: the file dialogs (their type names and dates too), the standard buttons
// and the context menus of text fields. Both programs call this right after making their application
// object.
#include <QString>

class QCoreApplication;
class QTranslator;

// The folder Qt's translations are installed in, and the file name of its Japanese one.
QString QtTranslationFolder();
inline constexpr char kQtTranslationName[] = "qtbase_ja";

// Loads qtbase_ja.qm from QtTranslationFolder() and installs it on App, which owns it, and makes
// Japanese Qt's default locale. Null (and a line on stderr) when the file is missing or cannot be
// read: Qt's texts then stay English.
QTranslator* InstallQtTranslation(QCoreApplication& app);
