#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <variant>
#include <vector>

class QWidget;

// The least of a component model: reference-counted objects found through QueryInterface, dispatch by
// identifier with 32-bit integer and string arguments, event sinks, class factories and hosting on a window.
namespace com {

using HRESULT = std::int32_t;
using DISPID = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010E);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x8004018B);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);

inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A dispatch argument or result: nothing, a 32-bit signed integer (Long) or a string.
using Variant = std::variant<std::monostate, std::int32_t, QString>;

enum class InvokeKind { Method, PropertyGet, PropertyPut };

inline const QUuid IID_IUnknown{QStringLiteral("{00000000-0000-0000-C000-000000000046}")};
inline const QUuid IID_IDispatch{QStringLiteral("{00020400-0000-0000-C000-000000000046}")};
inline const QUuid IID_IClassFactory{QStringLiteral("{00000001-0000-0000-C000-000000000046}")};
inline const QUuid IID_IComEventSource{QStringLiteral("{B196B284-BAB4-101A-B69C-00AA00341D07}")};
inline const QUuid IID_IComControl{QStringLiteral("{00000112-0000-0000-C000-000000000046}")};

class IUnknown {
public:
    virtual HRESULT QueryInterface(const QUuid &iid, void **object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Members reached by identifier only; arguments in the order of the member's declaration.
class IDispatch : public IUnknown {
public:
    virtual HRESULT Invoke(DISPID member, InvokeKind kind, const std::vector<Variant> &arguments,
                           Variant *result) = 0;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown *outer, const QUuid &iid, void **object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

// The source side of an event interface: a host advises its sink (a dispatch object called by event
// identifier) and gets a cookie back to unadvise it.
class IComEventSource : public IUnknown {
public:
    virtual HRESULT Advise(const QUuid &eventIid, IDispatch *sink, std::uint32_t *cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

// Hosting a control as a child of the host's window. userMode is true at run time and false in a designer.
// Extents are in twips (platform/shell/Twips.h converts them).
class IComControl : public IUnknown {
public:
    virtual HRESULT SetClientSite(QWidget *hostWindow, bool userMode) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetExtent(std::int32_t widthTwips, std::int32_t heightTwips) = 0;
    virtual HRESULT GetExtent(std::int32_t *widthTwips, std::int32_t *heightTwips) = 0;
    virtual QWidget *Window() = 0;
};

// What a self-registering library exports under these names (extern "C").
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const QUuid *clsid, const QUuid *iid, void **object);
using DllCanUnloadNowFn = HRESULT (*)();

// The library's version resource: file version and whether it marks itself self-registering.
struct VersionInfo {
    const char *fileVersion;
    const char *productName;
    const char *oleSelfRegister; // "OLESelfRegister" or nullptr
};
using DllGetVersionInfoFn = const VersionInfo *(*)();

} // namespace com
