#pragma once

#include "platform/shell/ShellExport.h"

#include "platform/shell/ComTypes.h"

#include <atomic>
#include <functional>

namespace com {

// A host's sink for a control's events: a dispatch object that hands each event identifier and its
// arguments to a function. Created with one reference.
class QUILLETSHELL_EXPORT ComEventSink final : public IDispatch {
public:
    using Handler = std::function<void(DISPID event, const std::vector<Variant> &arguments)>;

    static ComEventSink *create(const QUuid &eventIid, Handler handler);

    HRESULT QueryInterface(const QUuid &iid, void **object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT Invoke(DISPID member, InvokeKind kind, const std::vector<Variant> &arguments,
                   Variant *result) override;

private:
    ComEventSink(const QUuid &eventIid, Handler handler);
    ~ComEventSink() override = default;

    std::atomic<std::uint32_t> m_references{1};
    QUuid m_eventIid;
    Handler m_handler;
};

} // namespace com
