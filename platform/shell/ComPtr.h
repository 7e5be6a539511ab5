#pragma once

#include "platform/shell/ComTypes.h"

#include <utility>

namespace com {

// Holds one reference on an interface and releases it when it goes.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr &other) : m_p(other.m_p) {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(ComPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr &operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Takes over a reference the caller already holds.
    static ComPtr adopt(T *p) {
        ComPtr ptr;
        ptr.m_p = p;
        return ptr;
    }

    void reset() {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // For functions that hand out an interface through a void ** argument.
    void **out() {
        reset();
        return reinterpret_cast<void **>(&m_p);
    }
    // Asks the object for another of its interfaces.
    template <typename U> ComPtr<U> query(const QUuid &iid) const {
        ComPtr<U> other;
        if (m_p)
            m_p->QueryInterface(iid, other.out());
        return other;
    }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p = nullptr;
};

} // namespace com
