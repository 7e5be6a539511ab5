// The library's entry points: self-registration, the class factory of TarvSysTray, and whether the library
// may be unloaded.
#include "platform/shell/ComActivation.h"
#include "platform/shell/Logging.h"
#include "platform/shell/Registry.h"
#include "systray/TarvSysTray.h"
#include "systray/TarvSysTrayIds.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <atomic>

namespace {

using com::HRESULT;

const QUuid kControlCategory{QStringLiteral("{40FC6ED4-2438-11CF-A3DB-080036F12502}")};
const QUuid kDispatchProxyStub{QStringLiteral("{00020424-0000-0000-C000-000000000046}")};

// Raised and lowered by LockServer. While it is not zero, DllCanUnloadNow answers S_FALSE even
// with no control alive.
std::atomic<int> g_serverLocks{0};

// Serves twice: DllGetVersionInfo hands it out, and libraryPath uses its address as a point inside
// this library.
const com::VersionInfo kVersionInfo{"1.00", "TarvSysTrayOCX", "OLESelfRegister"};

// Adds the one backslash between root and path itself, so path must not begin with one.
QString classesKey(const QString &path) {
    return com::kClassesRoot + u'\\' + path;
}
QString clsidKey() {
    return classesKey(QStringLiteral("CLSID\\") + com::guidString(tarv::CLSID_TarvSysTray));
}
QString typeLibKey() {
    return classesKey(QStringLiteral("TypeLib\\") + com::guidString(tarv::LIBID_TarvSysTrayOCX));
}
QString interfaceKey(const QUuid &iid) {
    return classesKey(QStringLiteral("Interface\\") + com::guidString(iid));
}
QString progIdKey() {
    return classesKey(tarv::kProgId);
}

// The address of an object defined here makes modulePath find this library rather than the program
// that loaded it. DllRegisterServer treats an empty result as a failure.
QString libraryPath() {
    return com::modulePath(reinterpret_cast<const void *>(&kVersionInfo));
}

// Ties an interface id to its name, its marshaling class and the type library. The Version value
// has to equal the version subkey that DllRegisterServer writes under TypeLib, which is why both
// come from kTypeLibVersion.
void registerInterface(Registry &registry, const QUuid &iid, const QString &name) {
    const QString key = interfaceKey(iid);
    registry.setValue(key, QString(), name);
    registry.setValue(key + QStringLiteral("\\ProxyStubClsid32"), QString(),
                      com::guidString(kDispatchProxyStub));
    registry.setValue(key + QStringLiteral("\\TypeLib"), QString(),
                      com::guidString(tarv::LIBID_TarvSysTrayOCX));
    registry.setValue(key + QStringLiteral("\\TypeLib"), QStringLiteral("Version"), tarv::kTypeLibVersion);
}

// Holds no state of its own, so the single g_factory can serve every request for the class.
class ClassFactory final : public com::IClassFactory {
public:
    HRESULT QueryInterface(const QUuid &iid, void **object) override {
        if (!object)
            return com::E_POINTER;
        // Success takes no reference here, since the factory's count is fixed; a refused interface
        // leaves null in *object.
        if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
            *object = static_cast<com::IClassFactory *>(this);
            return com::S_OK;
        }
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    // The factory is static: it lives as long as the library.
    std::uint32_t AddRef() override { return 2; }
    // A constant that is not zero: a caller's last Release destroys nothing.
    std::uint32_t Release() override { return 1; }

    HRESULT CreateInstance(com::IUnknown *outer, const QUuid &iid, void **object) override {
        if (!object)
            return com::E_POINTER;
        *object = nullptr;
        // The control cannot be built as the inner part of another object, so an outer object is
        // refused before anything is created.
        if (outer)
            return com::CLASS_E_NOAGGREGATION;
        // The control is a window of the host's user-interface thread: a host without a Qt application,
        // or another thread, gets a failure instead of an abort of the whole process.
        const QCoreApplication *application = QCoreApplication::instance();
        // The cast gives null both when there is no application at all and when it is a plain
        // QCoreApplication. Past this test application is not null, which the thread check below
        // relies on.
        if (!qobject_cast<const QApplication *>(application)) {
            qCWarning(lcTray) << "Le contrôle TarvSysTray ne peut être créé que dans une application Qt à "
                                 "fenêtres : l'hôte n'en a pas.";
            return com::CO_E_NOTINITIALIZED;
        }
        if (QThread::currentThread() != application->thread()) {
            qCWarning(lcTray) << "Le contrôle TarvSysTray ne peut être créé que dans le fil de l'interface.";
            return com::RPC_E_WRONG_THREAD;
        }
        // create() gives one reference and a successful QueryInterface adds the caller's, so the
        // count goes 1, 2, 1 and the caller holds the only one. When the interface is refused, the
        // count goes from 1 to 0 and the control goes away with the error returned.
        TarvSysTray *control = TarvSysTray::create();
        const HRESULT hr = control->QueryInterface(iid, object);
        control->Release();
        return hr;
    }
    HRESULT LockServer(bool lock) override {
        // Locks add up: two locks and one unlock leave 1, and the library stays loaded.
        g_serverLocks += lock ? 1 : -1;
        return com::S_OK;
    }
};

ClassFactory g_factory;

} // namespace

extern "C" Q_DECL_EXPORT const com::VersionInfo *DllGetVersionInfo() {
    return &kVersionInfo;
}

// Both checks come before the first write, so a library that cannot be located, or a registry that
// cannot be read, changes nothing. The result then rests on save() alone.
extern "C" Q_DECL_EXPORT HRESULT DllRegisterServer() {
    const QString path = libraryPath();
    if (path.isEmpty())
        return com::SELFREG_E_CLASS;
    Registry registry;
    if (!registry.isReadable())
        return com::SELFREG_E_CLASS;

    const QString clsid = clsidKey();
    const QString libid = com::guidString(tarv::LIBID_TarvSysTrayOCX);
    registry.setValue(clsid, QString(), tarv::kProgId);
    registry.setValue(clsid + QStringLiteral("\\InprocServer32"), QString(), path);
    // Apartment asks for the control to be created in a single-threaded apartment, in keeping with
    // CreateInstance, which refuses any thread but the interface's.
    registry.setValue(clsid + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                      QStringLiteral("Apartment"));
    registry.setValue(clsid + QStringLiteral("\\ProgID"), QString(), tarv::kProgId);
    registry.setValue(clsid + QStringLiteral("\\VersionIndependentProgID"), QString(), tarv::kProgId);
    // The presence of this key is what marks the class as a control; it carries no value.
    registry.createKey(clsid + QStringLiteral("\\Control"));
    registry.setValue(clsid + QStringLiteral("\\MiscStatus"), QString(), QStringLiteral("0"));
    // Subkey 1 is the content aspect, while the 0 above stands for the aspects not listed. The
    // number is the sum of the seven flags named beside kMiscStatus: 1 + 16 + 128 + 256 + 1024 +
    // 16384 + 131072 = 148881.
    registry.setValue(clsid + QStringLiteral("\\MiscStatus\\1"), QString(),
                      QString::number(tarv::kMiscStatus));
    // The library's path, a comma and the bitmap's resource number, as in "path, 30000".
    registry.setValue(clsid + QStringLiteral("\\ToolboxBitmap32"), QString(),
                      QStringLiteral("%1, %2").arg(path).arg(tarv::kToolboxBitmap));
    registry.setValue(clsid + QStringLiteral("\\TypeLib"), QString(), libid);
    registry.setValue(clsid + QStringLiteral("\\Version"), QString(), tarv::kTypeLibVersion);
    registry.createKey(clsid + QStringLiteral("\\Implemented Categories\\") +
                       com::guidString(kControlCategory));

    // The way back from the name to the class id, for hosts that know the control only by its
    // ProgID.
    registry.setValue(progIdKey(), QString(), tarv::kProgId);
    registry.setValue(progIdKey() + QStringLiteral("\\CLSID"), QString(),
                      com::guidString(tarv::CLSID_TarvSysTray));

    const QString typeLib = typeLibKey() + u'\\' + tarv::kTypeLibVersion;
    registry.setValue(typeLib, QString(), tarv::kLibraryName);
    // The 0 is the language-neutral locale of the type library, which is read from the same file
    // as the control.
    registry.setValue(typeLib + QStringLiteral("\\0\\win32"), QString(), path);
    registry.setValue(typeLib + QStringLiteral("\\FLAGS"), QString(), QStringLiteral("2"));
    registry.setValue(typeLib + QStringLiteral("\\HELPDIR"), QString(), QFileInfo(path).absolutePath());

    registerInterface(registry, tarv::IID__TarvSysTray, QStringLiteral("_TarvSysTray"));
    registerInterface(registry, tarv::DIID___TarvSysTray, QStringLiteral("__TarvSysTray"));
    return registry.save() ? com::S_OK : com::SELFREG_E_CLASS;
}

// Removes the five trees that DllRegisterServer writes; a key added there outside them needs its
// own line here.
extern "C" Q_DECL_EXPORT HRESULT DllUnregisterServer() {
    Registry registry;
    if (!registry.isReadable())
        return com::SELFREG_E_CLASS;
    registry.deleteTree(clsidKey());
    registry.deleteTree(progIdKey());
    // Deleted from the library's id down, not from the 1.0 subkey, so no version of it stays
    // behind.
    registry.deleteTree(typeLibKey());
    registry.deleteTree(interfaceKey(tarv::IID__TarvSysTray));
    registry.deleteTree(interfaceKey(tarv::DIID___TarvSysTray));
    return registry.save() ? com::S_OK : com::SELFREG_E_CLASS;
}

// After the argument check *object is null on every failure, whether the class is unknown or the
// factory lacks the interface.
extern "C" Q_DECL_EXPORT HRESULT DllGetClassObject(const QUuid *clsid, const QUuid *iid, void **object) {
    if (!clsid || !iid || !object)
        return com::E_POINTER;
    *object = nullptr;
    if (*clsid != tarv::CLSID_TarvSysTray)
        return com::CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(*iid, object);
}

// A factory pointer still held by a host counts for neither number, because the factory's AddRef
// records nothing. A host that keeps one must hold the library with LockServer(true).
extern "C" Q_DECL_EXPORT HRESULT DllCanUnloadNow() {
    return TarvSysTray::liveObjects() == 0 && g_serverLocks == 0 ? com::S_OK : com::S_FALSE;
}
