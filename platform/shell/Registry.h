#pragma once

#include "platform/shell/ShellExport.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// The per-user registry: keys named by paths joined with "\" (compared without regard to case), each with
// named values that are strings or 32-bit numbers; the unnamed value is the key's default. Kept as a JSON
// file, by default $XDG_CONFIG_HOME/quillet-com/registry.json, or where QUILLET_COM_REGISTRY points.
class QUILLETSHELL_EXPORT Registry {
public:
    static QString defaultFilePath();

    // Reads the file; a missing file is an empty registry.
    explicit Registry(const QString &filePath = defaultFilePath());

    QString filePath() const { return m_filePath; }
    // False when the file exists but cannot be read as a registry; save() then refuses to overwrite it.
    bool isReadable() const { return m_readable; }

    void createKey(const QString &key);
    // value is a QString or a number stored as 32 bits unsigned.
    void setValue(const QString &key, const QString &name, const QVariant &value);
    QVariant value(const QString &key, const QString &name = QString()) const;
    bool keyExists(const QString &key) const;
    // Removes the key with all its subkeys and values; false when there was no such key.
    bool deleteTree(const QString &key);

    // Writes the file atomically, creating its folder. False when it cannot be written.
    bool save() const;

private:
    struct Key {
        QString name; // as first written
        QVariantMap values;
    };
    static QString fold(const QString &key);

    QString m_filePath;
    bool m_readable = true;
    QMap<QString, Key> m_keys; // by folded path
};
