// A host of the tray control without any Qt application, as a plain C or Python program is: it loads the
// library itself, asks the class factory for a control and prints the factory's answer and whether an
// object came back. Started by tst_systray, which expects a failure code and no abort.
#include "platform/shell/ComTypes.h"
#include "systray/TarvSysTrayIds.h"

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fputs("Usage : hostwithoutapplication BIBLIOTHEQUE\n", stderr);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const auto getClassObject =
        reinterpret_cast<com::DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
    if (!getClassObject)
        return 2;
    com::IClassFactory *factory = nullptr;
    if (com::FAILED(getClassObject(&tarv::CLSID_TarvSysTray, &com::IID_IClassFactory,
                                   reinterpret_cast<void **>(&factory))))
        return 2;
    com::IUnknown *control = nullptr;
    const com::HRESULT hr =
        factory->CreateInstance(nullptr, tarv::IID__TarvSysTray, reinterpret_cast<void **>(&control));
    std::printf("0x%08x %s\n", static_cast<unsigned>(hr), control ? "objet" : "aucun");
    if (control)
        control->Release();
    factory->Release();
    return 0;
}
