/*
 * Keeps a registry in a JSON file: one object whose members are whole key paths, each holding its
 * values. The constructor reads the file into m_keys, which maps each folded path to its spelling
 * and values. The other methods work on that copy, and changes reach the disk only through save.
 * Because the map is sorted, keyExists and deleteTree can find subkeys with lowerBound.
 */
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const char kEnvironmentPath[] = "QUILLET_COM_REGISTRY";

QString trimmedKey(const QString &key) {
    QString path = key;
    while (path.endsWith(u'\\'))
        path.chop(1);
    while (path.startsWith(u'\\'))
        path.remove(0, 1);
    return path;
}

} // namespace

QString Registry::defaultFilePath() {
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentPath);
    // A variable that is set but empty counts as unset.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quillet-com/registry.json"));
}

Registry::Registry(const QString &filePath) : m_filePath(filePath) {
    QFile file(m_filePath);
    // A missing file is simply an empty registry. One that exists but cannot be opened or parsed
    // clears m_readable, and save then refuses to overwrite it.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_readable = false;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_readable = false;
        return;
    }
    const QJsonObject keys = document.object();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        m_keys.insert(fold(it.key()), Key{trimmedKey(it.key()), it.value().toObject().toVariantMap()});
}

QString Registry::fold(const QString &key) {
    return trimmedKey(key).toLower();
}

void Registry::createKey(const QString &key) {
    const QString folded = fold(key);
    // An existing key keeps its first spelling and its values. Parent keys are not added;
    // keyExists infers them from their subkeys.
    if (!m_keys.contains(folded))
        m_keys.insert(folded, Key{trimmedKey(key), {}});
}

void Registry::setValue(const QString &key, const QString &name, const QVariant &value) {
    createKey(key);
    QVariantMap &values = m_keys[fold(key)].values;
    // Value names compare without case too: replace an existing spelling.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            values.erase(it);
            // The loop must end here, since erase has invalidated the iterator.
            break;
        }
    }
    // Anything but a string is stored as an unsigned number, so true becomes 1.
    values.insert(name, value.typeId() == QMetaType::QString ? value : QVariant(value.toUInt()));
}

QVariant Registry::value(const QString &key, const QString &name) const {
    const auto it = m_keys.constFind(fold(key));
    if (it == m_keys.constEnd())
        return {};
    for (auto value = it->values.constBegin(); value != it->values.constEnd(); ++value) {
        if (value.key().compare(name, Qt::CaseInsensitive) == 0)
            return value.value();
    }
    return {};
}

bool Registry::keyExists(const QString &key) const {
    const QString folded = fold(key);
    if (m_keys.contains(folded))
        return true;
    // The first entry at or after the prefix settles it: for a\b, an entry a\b\c counts, while
    // a\bc does not, thanks to the closing backslash.
    const auto next = m_keys.lowerBound(folded + u'\\');
    return next != m_keys.constEnd() && next.key().startsWith(folded + u'\\');
}

bool Registry::deleteTree(const QString &key) {
    const QString folded = fold(key);
    bool found = m_keys.remove(folded) > 0;
    const QString prefix = folded + u'\\';
    // Subkeys sit side by side in the sorted map, so the loop stops at the first other key. erase
    // already returns the next entry.
    for (auto it = m_keys.lowerBound(prefix); it != m_keys.end() && it.key().startsWith(prefix);) {
        it = m_keys.erase(it);
        found = true;
    }
    return found;
}

bool Registry::save() const {
    if (!m_readable)
        return false;
    QJsonObject keys;
    for (const Key &key : m_keys)
        keys.insert(key.name, QJsonObject::fromVariantMap(key.values));
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        return false;
    // QSaveFile replaces the old file only on commit, which also returns false if the write before
    // it failed.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(keys).toJson(QJsonDocument::Indented));
    return file.commit();
}
