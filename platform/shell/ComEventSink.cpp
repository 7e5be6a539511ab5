/*
 * Passes a control's events to a function of the host. The object starts with the one reference
 * that create's caller owns, QueryInterface adds one on success, and the Release that reaches zero
 * deletes it.
 */
#include "ComEventSink.h"

namespace com {

ComEventSink *ComEventSink::create(const QUuid &eventIid, Handler handler) {
    return new ComEventSink(eventIid, std::move(handler));
}

ComEventSink::ComEventSink(const QUuid &eventIid, Handler handler)
    : m_eventIid(eventIid), m_handler(std::move(handler)) {}

HRESULT ComEventSink::QueryInterface(const QUuid &iid, void **object) {
    if (!object)
        return E_POINTER;
    // The event interface has no type of its own here: its identifier yields the same IDispatch
    // pointer.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_eventIid) {
        *object = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t ComEventSink::AddRef() {
    return ++m_references;
}

std::uint32_t ComEventSink::Release() {
    // The count is kept in a local because the member is gone after delete.
    const std::uint32_t left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ComEventSink::Invoke(DISPID member, InvokeKind kind, const std::vector<Variant> &arguments,
                             Variant *result) {
    if (kind != InvokeKind::Method)
        return DISP_E_MEMBERNOTFOUND;
    if (result)
        *result = std::monostate{};
    // Without a handler the event is dropped and still reported as handled.
    if (m_handler)
        m_handler(member, arguments);
    return S_OK;
}

} // namespace com
