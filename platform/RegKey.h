#pragma once
// Settings keys with the rules of a registry: a key path such as "\Software\Fenla\Main\Window" is
// created when it is opened; value names compare without case ("ToolBarVisible" and "ToolbarVisible"
// are one value); reading a missing or malformed integer or flag raises ERegistryException, so that a
// guarded group of reads ends there; a missing text reads "".
//
// Storage: "\Software\Fenla\<key>" lives in <config>/Fenla.ini with the key path as groups
// ("Main/Window"); "\Software\<Org>\<App>\<key>" lives in <config>/<Org>/<App>.ini. <config> is
// $XDG_CONFIG_HOME (else ~/.config), unless SetSettingsFolder names another folder (tests).
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

class QSettings;
class QVariant;

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens (and with CanCreate creates) a key below HKEY_CURRENT_USER. A key can always be created
    // here, so the result is False only for a path that names no key at all.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    QString CurrentPath() const { return m_path; }

    bool ValueExists(const QString& name) const;
    QStringList GetValueNames() const;
    bool DeleteValue(const QString& name);

    int ReadInteger(const QString& name) const;   // raises when missing or not an integer
    bool ReadBool(const QString& name) const;     // raises when missing or not an integer; non-zero is True
    QString ReadString(const QString& name) const; // "" when missing

    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);   // written as 0 or 1
    void WriteString(const QString& name, const QString& value);

    // The folder that holds the settings files; empty = the user's configuration folder.
    static void SetSettingsFolder(const QString& folder);
    static QString SettingsFolder();

private:
    // The value names of a key, found without case: those stored when it was first looked at, in
    // the settings' order and sorted without case (of names equal without case the first listed
    // first), and those written since.
    struct TNameIndex {
        QStringList Keys;
        QStringList Folded;             // each key case-folded once, for the sort and the look-ups
        std::vector<qsizetype> Sorted;  // the keys in the order of their folded names
        QHash<QString, QString> Written;  // by case-folded name
    };
    QString StoredName(const QString& name) const; // the stored spelling of a value name, or ""
    TNameIndex& Names() const;                     // the open key's
    void WriteValue(const QString& name, const QVariant& value);
    std::unique_ptr<QSettings> m_settings;
    QString m_file;
    // Of the keys of m_file opened so far: a key opened again is not listed again.
    mutable QHash<QString, TNameIndex> m_names;
    QString m_group;
    QString m_path;
};

// One value of a guarded group: its name and the variable it is read into or written from.
struct TRegValue {
    const char* Name;
    std::variant<int*, bool*, QString*> Target;
};

// Opens Key and reads the values in order. A missing integer or flag ends the group: the values read
// before it keep what was read, it and the later ones keep what their variables held. Returns True
// when every value was read.
bool ReadRegGroup(TRegistry& reg, const QString& key, const std::vector<TRegValue>& values);
// Opens Key and writes every value; a failure drops the rest of the group silently.
bool WriteRegGroup(TRegistry& reg, const QString& key, const std::vector<TRegValue>& values);
