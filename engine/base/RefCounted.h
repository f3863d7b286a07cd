#pragma once

#include <atomic>
#include <utility>

namespace tandrel::base {

// Intrusive thread-safe reference count for payloads shared across threads.
// T derives from RefCountedThreadSafe<T>; the last Release() deletes it.
template <class T>
class RefCountedThreadSafe {
public:
    void AddRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() const
    {
        // acq_rel: writes made by other owners before their Release are seen by
        // the destructor.
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete static_cast<const T*>(this);
    }
    bool HasOneRef() const { return m_refs.load(std::memory_order_acquire) == 1; }

protected:
    RefCountedThreadSafe() = default;
    ~RefCountedThreadSafe() = default;

private:
    mutable std::atomic<int> m_refs{0};
};

// Owning pointer over an intrusively counted object.
template <class T>
class scoped_refptr {
public:
    scoped_refptr() = default;
    scoped_refptr(std::nullptr_t) {}
    scoped_refptr(T* p) : m_ptr(p) { if (m_ptr) m_ptr->AddRef(); }
    scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.m_ptr) {}
    scoped_refptr(scoped_refptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U>
    scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get()) {}
    ~scoped_refptr() { if (m_ptr) m_ptr->Release(); }

    scoped_refptr& operator=(scoped_refptr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    void reset() { scoped_refptr().swap(*this); }
    void swap(scoped_refptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    friend bool operator==(const scoped_refptr& a, const scoped_refptr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator!=(const scoped_refptr& a, const scoped_refptr& b) { return a.m_ptr != b.m_ptr; }

private:
    T* m_ptr = nullptr;
};

template <class T, class... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args)
{
    return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

} // namespace tandrel::base
