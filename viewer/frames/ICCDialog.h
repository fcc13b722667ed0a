#pragma once
// The colour-management settings: the input and monitor profiles (built-in ones, the profiles of the
// system's colour folders by device class, or any file), the rendering intent and the switches. The
// dialog edits a copy of the settings; the main window takes them back after OK.
#include "colour/ColourManagement.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolButton;

// Appends one item per RGB profile of Folders whose device class fits Mask to Menu: the caption is
// the profile's description, the tool tip (hint) its path; choosing it calls OnClick with the path.
void BuildProfileMenu(QMenu* menu, std::uint8_t mask, const std::function<void(const QString& path)>& onClick,
                      const QStringList& folders = SystemColourFolders());

class TICCDialog : public QDialog {
    Q_OBJECT
public:
    // Folders: where the profile menus look (the system's colour folders unless a test says else).
    explicit TICCDialog(QWidget* parent = nullptr, const QStringList& folders = SystemColourFolders());

    // Shows Settings; Settings() gives them back as edited.
    void SetSettings(const TCmsSettings& settings);
    TCmsSettings Settings() const;

    // Choose the input or monitor profile by name ("" sRGB, "NTSC", "AdobeRGB" or a file's path)
    // and show its title and description.
    void openicmfile(const QString& name);
    void openicmfile2(const QString& name);

    QString m_inputProfileName;
    QString m_outputProfileName;
    QCheckBox* enableicm;
    QCheckBox* useicc;
    QCheckBox* UseMaker;
    QCheckBox* UseWB;
    QComboBox* ICCMatch;
    QLineEdit* title1;
    QLineEdit* desc1;
    QLineEdit* title2;
    QLineEdit* desc2;
    QToolButton* InputProfileButton;
    QToolButton* OutputProfileButton;
    QMenu* input;
    QMenu* output;
    // Asks for a profile file (the open dialog); tests replace it. Empty when cancelled.
    std::function<QString()> OpenICM;
};
