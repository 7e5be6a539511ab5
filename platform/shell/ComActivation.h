#pragma once

#include "platform/shell/ShellExport.h"

#include "platform/shell/ComTypes.h"

#include <QString>

// Finding classes through the per-user registry and activating them from their libraries.
namespace com {

// Where classes, programmatic identifiers, type libraries and interfaces are registered.
inline const QString kClassesRoot = QStringLiteral("Software\\Classes");

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals, as the registry spells identifiers.
QUILLETSHELL_EXPORT QString guidString(const QUuid &guid);

QUILLETSHELL_TESTS_EXPORT HRESULT CLSIDFromProgID(const QString &progId, QUuid *clsid);
// Loads the in-process server registered for clsid (once) and asks its class factory.
HRESULT CoGetClassObject(const QUuid &clsid, const QUuid &iid, void **object);
QUILLETSHELL_EXPORT HRESULT CoCreateInstance(const QUuid &clsid, IUnknown *outer, const QUuid &iid,
                                             void **object);

// The file of the shared object that holds address (a function or a variable of that library).
QUILLETSHELL_EXPORT QString modulePath(const void *address);
// The file of this shell library itself, wherever it was installed or built.
QUILLETSHELL_EXPORT QString shellLibraryPath();

// Loads a self-registering library and calls its DllRegisterServer, or DllUnregisterServer when unregister
// is true. On failure, error holds a French description.
QUILLETSHELL_EXPORT HRESULT registerServer(const QString &libraryPath, bool unregister, QString *error);

} // namespace com
