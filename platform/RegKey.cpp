/*
 * Emulates registry keys on INI files. A key path Software\Org\App\Sub maps to App.ini in a folder
 * Org under the settings folder, and the remaining parts become a group inside that file. When the
 * second part matches the name checked in the code, the file lies directly in the settings folder.
 * One QSettings object is kept for the open file. Each group has a case-folded, sorted index of
 * names, so lookups ignore case. The group helpers walk a list of typed targets through one opened
 * key.
 */
#include "platform/RegKey.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <limits>
#include <numeric>

namespace {
// An empty override means the standard configuration folder is used.
QString& settingsFolderOverride()
{
    static QString folder;
    return folder;
}

// Key names compare without case: an existing file or folder of another case is the same key.
QString existingName(const QDir& dir, const QString& name)
{
    // The folder is listed on each call. When several entries differ only by case, the first one
    // listed wins.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return name;
}

[[noreturn]] void raise(const QString& what)
{
    throw ERegistryException(what.toStdString());
}
} // namespace

void TRegistry::SetSettingsFolder(const QString& folder) { settingsFolderOverride() = folder; }

QString TRegistry::SettingsFolder()
{
    if (!settingsFolderOverride().isEmpty())
        return settingsFolderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const QString& key, bool /*canCreate*/)
{
    // Empty parts are dropped, so doubled or trailing backslashes add no parts.
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0) {
        CloseKey();
        return false;
    }
    QDir dir(SettingsFolder());
    QString file;
    QStringList group;
    if (parts[1].compare(QLatin1String("Fenla"), Qt::CaseInsensitive) == 0) {
        file = dir.filePath(existingName(dir, QStringLiteral("Fenla.ini")));
        group = parts.mid(2);
    } else if (parts.size() >= 3) {
        const QDir org(dir.filePath(existingName(dir, parts[1])));
        file = org.filePath(existingName(org, parts[2] + QStringLiteral(".ini")));
        group = parts.mid(3);
    } else {
        CloseKey();
        return false;
    }
    // Keys of one file share one settings object: the file is parsed once and written once when the
    // key is closed, not once for every key opened.
    if (m_settings && m_file == file) {
        // Groups nest in QSettings, so the old group is left before the new one is entered.
        if (!m_group.isEmpty())
            m_settings->endGroup();
    } else {
        CloseKey();
        m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
        m_file = file;
    }
    m_group = group.join(QLatin1Char('/'));
    if (!m_group.isEmpty())
        m_settings->beginGroup(m_group);
    m_path = key;
    return true;
}

void TRegistry::CloseKey()
{
    if (m_settings) {
        // sync writes pending changes to the file before the object goes. The name indexes belong
        // to that file and are cleared with it.
        m_settings->sync();
        m_settings.reset();
    }
    m_names.clear();
    m_file.clear();
    m_group.clear();
    m_path.clear();
}

// Built on the first lookup in a group and cached in m_names. Sorted holds positions in Keys
// ordered by folded name, so each lookup is a binary search.
TRegistry::TNameIndex& TRegistry::Names() const
{
    const auto found = m_names.find(m_group);
    if (found != m_names.end())
        return *found;
    TNameIndex& index = m_names[m_group];
    index.Keys = m_settings->childKeys();
    index.Folded.reserve(index.Keys.size());
    for (const QString& key : index.Keys)
        index.Folded.push_back(key.toCaseFolded());
    index.Sorted.resize(std::size_t(index.Keys.size()));
    std::iota(index.Sorted.begin(), index.Sorted.end(), qsizetype(0));
    std::stable_sort(index.Sorted.begin(), index.Sorted.end(),
                     [&](qsizetype x, qsizetype y) { return index.Folded[x] < index.Folded[y]; });
    return index;
}

QString TRegistry::StoredName(const QString& name) const
{
    if (!m_settings)
        return {};
    const TNameIndex& index = Names();
    const QString folded = name.toCaseFolded();
    const auto at = std::lower_bound(index.Sorted.begin(), index.Sorted.end(), folded,
                                     [&](qsizetype k, const QString& n) { return index.Folded[k] < n; });
    if (at != index.Sorted.end() && index.Folded[*at] == folded)
        return index.Keys[*at];
    // Names written since the index was built are missing from Keys, so they are found through
    // Written.
    return index.Written.value(folded);
}

// A value counts as present only when a stored name is found for it.
bool TRegistry::ValueExists(const QString& name) const { return !StoredName(name).isEmpty(); }

QStringList TRegistry::GetValueNames() const { return m_settings ? m_settings->childKeys() : QStringList(); }

bool TRegistry::DeleteValue(const QString& name)
{
    const QString stored = StoredName(name);
    if (stored.isEmpty())
        return false;
    m_settings->remove(stored);
    // The group's index is dropped, Written included, so the next lookup rebuilds it from
    // QSettings without the removed name.
    m_names.remove(m_group);
    return true;
}

int TRegistry::ReadInteger(const QString& name) const
{
    const QString stored = StoredName(name);
    // A missing name throws just as an unreadable one does, so a group read stops at that value.
    if (stored.isEmpty())
        raise(QStringLiteral("Invalid data type for '%1'").arg(name));
    bool ok = false;
    // Example: the text 4294967295 is within the unsigned range and reads as -1. Both 4294967296
    // and text that is not a number throw.
    const qlonglong v = m_settings->value(stored).toString().trimmed().toLongLong(&ok);
    // A 32-bit value: signed, or unsigned as a double word holds it.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<quint32>::max())
        raise(QStringLiteral("Invalid data type for '%1'").arg(name));
    return static_cast<qint32>(static_cast<quint32>(v));
}

bool TRegistry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }

QString TRegistry::ReadString(const QString& name) const
{
    const QString stored = StoredName(name);
    // A missing name reads as an empty string, not as an error.
    if (stored.isEmpty())
        return {};
    return m_settings->value(stored).toString();
}

void TRegistry::WriteValue(const QString& name, const QVariant& value)
{
    if (!m_settings)
        raise(QStringLiteral("No key is open"));
    const QString stored = StoredName(name);
    // A new name is written in the case given and recorded in Written. An existing name is written
    // under its stored case, so the file keeps a single entry for it.
    if (stored.isEmpty())
        Names().Written.insert(name.toCaseFolded(), name);
    m_settings->setValue(stored.isEmpty() ? name : stored, value);
}

void TRegistry::WriteInteger(const QString& name, int value) { WriteValue(name, value); }

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const QString& name, const QString& value) { WriteValue(name, value); }

namespace {
// Opens Key and hands every value to the call for its type, in order; a registry failure ends the group.
template <typename OnInt, typename OnBool, typename OnText>
bool forEachValue(TRegistry& reg, const QString& key, const std::vector<TRegValue>& values, OnInt onInt,
                  OnBool onBool, OnText onText)
{
    try {
        if (!reg.OpenKey(key, true))
            return false;
        for (const TRegValue& v : values) {
            const QString name = QString::fromLatin1(v.Name);
            // Targets are tried as int, then as bool; anything else is taken as a text target.
            if (auto p = std::get_if<int*>(&v.Target))
                onInt(name, **p);
            else if (auto p = std::get_if<bool*>(&v.Target))
                onBool(name, **p);
            else
                onText(name, *std::get<QString*>(v.Target));
        }
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}
} // namespace

bool ReadRegGroup(TRegistry& reg, const QString& key, const std::vector<TRegValue>& values)
{
    return forEachValue(
        reg, key, values, [&](const QString& n, int& v) { v = reg.ReadInteger(n); },
        [&](const QString& n, bool& v) { v = reg.ReadBool(n); }, [&](const QString& n, QString& v) { v = reg.ReadString(n); });
}

bool WriteRegGroup(TRegistry& reg, const QString& key, const std::vector<TRegValue>& values)
{
    return forEachValue(
        reg, key, values, [&](const QString& n, int& v) { reg.WriteInteger(n, v); },
        [&](const QString& n, bool& v) { reg.WriteBool(n, v); }, [&](const QString& n, QString& v) { reg.WriteString(n, v); });
}
