/*
 * Finds registered classes and creates objects from the libraries that serve them.
 * CoCreateInstance gets a class factory from CoGetClassObject, which reads the library's path from
 * the registry and has loadServer load the file or find it already loaded. Loaded libraries stay
 * in one process-wide map under one mutex. registerServer works apart from that map: it loads a
 * library by path, checks that it declares itself self-registering and runs its entry point.
 */
#include "ComActivation.h"

#include "platform/shell/Registry.h"

#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <dlfcn.h>
#include <map>
#include <memory>

namespace com {

namespace {

// getClassObject points into the library's code, so it is valid only while the library stays
// loaded.
struct LoadedLibrary {
    std::unique_ptr<QLibrary> library;
    DllGetClassObjectFn getClassObject = nullptr;
};

QMutex &librariesMutex() {
    static QMutex mutex;
    return mutex;
}

std::map<QString, LoadedLibrary> &libraries() {
    static std::map<QString, LoadedLibrary> loaded;
    return loaded;
}

// A variable of this library, whose address names the library's file.
const char kShellLibraryAnchor = 0;

// Call with librariesMutex held. The entry's address stays good after later insertions, since
// std::map does not move its elements. A failed load stores nothing, so the next call tries again.
HRESULT loadServer(const QString &path, LoadedLibrary **found) {
    auto &loaded = libraries();
    // The absolute path lets relative and absolute spellings of one file share an entry.
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto it = loaded.find(key); it != loaded.end()) {
        *found = &it->second;
        return S_OK;
    }
    // QLibrary may try a name again with the platform's prefix or suffix added; this test keeps it
    // from loading a different file.
    if (!QFileInfo(key).isFile())
        return CO_E_DLLNOTFOUND;
    LoadedLibrary entry;
    entry.library = std::make_unique<QLibrary>(key);
    if (!entry.library->load())
        return CO_E_DLLNOTFOUND;
    entry.getClassObject = reinterpret_cast<DllGetClassObjectFn>(entry.library->resolve("DllGetClassObject"));
    if (!entry.getClassObject) {
        // Destroying a QLibrary does not unload it, so a library turned down here is unloaded by
        // hand.
        entry.library->unload();
        return CO_E_ERRORINDLL;
    }
    *found = &loaded.emplace(key, std::move(entry)).first->second;
    return S_OK;
}

} // namespace

QString guidString(const QUuid &guid) {
    return guid.toString(QUuid::WithBraces).toUpper();
}

HRESULT CLSIDFromProgID(const QString &progId, QUuid *clsid) {
    if (!clsid)
        return E_POINTER;
    const Registry registry;
    // A missing key, an empty value and a malformed identifier all give a null QUuid, so one test
    // covers them. The caller's clsid is then left as it was.
    const QUuid found(registry.value(kClassesRoot + u'\\' + progId + QStringLiteral("\\CLSID")).toString());
    if (found.isNull())
        return REGDB_E_CLASSNOTREG;
    *clsid = found;
    return S_OK;
}

HRESULT CoGetClassObject(const QUuid &clsid, const QUuid &iid, void **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const Registry registry;
    const QString path = registry
                             .value(kClassesRoot + QStringLiteral("\\CLSID\\") + guidString(clsid) +
                                    QStringLiteral("\\InprocServer32"))
                             .toString();
    if (path.isEmpty())
        return REGDB_E_CLASSNOTREG;
    // The lock lasts through the call into the library. QMutex is not recursive, so a
    // DllGetClassObject must not come back here on the same thread; CreateInstance runs after the
    // lock is gone and may activate other classes.
    QMutexLocker lock(&librariesMutex());
    LoadedLibrary *library = nullptr;
    if (const HRESULT hr = loadServer(path, &library); FAILED(hr))
        return hr;
    return library->getClassObject(&clsid, &iid, object);
}

HRESULT CoCreateInstance(const QUuid &clsid, IUnknown *outer, const QUuid &iid, void **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory *factory = nullptr;
    if (const HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory));
        FAILED(hr))
        return hr;
    const HRESULT hr = factory->CreateInstance(outer, iid, object);
    // The factory's reference is given back whether or not the object was created.
    factory->Release();
    return hr;
}

QString modulePath(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString shellLibraryPath() {
    return modulePath(&kShellLibraryAnchor);
}

HRESULT registerServer(const QString &libraryPath, bool unregister, QString *error) {
    QLibrary library(QFileInfo(libraryPath).absoluteFilePath());
    // The file test comes first so that load never sees a missing path; the message repeats it to
    // choose between "not found" and the loader's own error.
    if (!QFileInfo(libraryPath).isFile() || !library.load()) {
        if (error)
            *error = QStringLiteral("Impossible de charger la bibliothèque %1 : %2")
                         .arg(libraryPath, QFileInfo(libraryPath).isFile()
                                               ? library.errorString()
                                               : QStringLiteral("fichier introuvable"));
        return CO_E_DLLNOTFOUND;
    }
    const auto versionInfo = reinterpret_cast<DllGetVersionInfoFn>(library.resolve("DllGetVersionInfo"));
    const VersionInfo *version = versionInfo ? versionInfo() : nullptr;
    // A library without DllGetVersionInfo, or whose mark is null or different, is refused before
    // any registration code runs.
    if (!version || !version->oleSelfRegister || qstrcmp(version->oleSelfRegister, "OLESelfRegister") != 0) {
        if (error)
            *error = QStringLiteral("La bibliothèque %1 ne s'enregistre pas elle-même.").arg(libraryPath);
        return CO_E_ERRORINDLL;
    }
    const char *entryPoint = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const auto function = reinterpret_cast<DllRegisterServerFn>(library.resolve(entryPoint));
    if (!function) {
        if (error)
            *error = QStringLiteral("Le point d'entrée %1 est introuvable dans %2.")
                         .arg(QString::fromLatin1(entryPoint), libraryPath);
        return CO_E_ERRORINDLL;
    }
    const HRESULT hr = function();
    // S_FALSE is not negative and passes as success. The cast to unsigned prints the code as eight
    // hexadecimal digits, so SELFREG_E_CLASS reads 0x80040201.
    if (FAILED(hr) && error)
        *error = QStringLiteral("%1 a échoué dans %2 (code 0x%3).")
                     .arg(QString::fromLatin1(entryPoint), libraryPath)
                     .arg(static_cast<quint32>(hr), 8, 16, QLatin1Char('0'));
    // The library stays loaded: a class of it may already be active in this process.
    return hr;
}

} // namespace com
