#pragma once

#include "ComTypes.h"

#include <QString>

// Finding classes through the per-user registry and activating them from their libraries.
namespace com {

// Where classes, programmatic identifiers, type libraries and interfaces are registered.
inline const QString kClassesRoot = QStringLiteral("Software\\Classes");

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals, as the registry spells identifiers.
QString guidString(const QUuid &guid);

HRESULT CLSIDFromProgID(const QString &progId, QUuid *clsid);
// Loads the in-process server registered for clsid (once) and asks its class factory.
HRESULT CoGetClassObject(const QUuid &clsid, const QUuid &iid, void **object);
HRESULT CoCreateInstance(const QUuid &clsid, IUnknown *outer, const QUuid &iid, void **object);
// Unloads the libraries that say no object of theirs is alive any more.
void CoFreeUnusedLibraries();

// The file of the shared object that holds address (a function or a variable of that library).
QString modulePath(const void *address);

// Loads a self-registering library and calls its DllRegisterServer, or DllUnregisterServer when unregister
// is true. On failure, error holds a French description.
HRESULT registerServer(const QString &libraryPath, bool unregister, QString *error);

} // namespace com
