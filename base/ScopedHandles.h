// Owners for the system's handles: kernel objects, find handles, registry
// keys, local memory and GDI objects. Each closes what it holds when it goes
// out of scope, on every path, and can be moved but not copied.
#pragma once
#include <windows.h>

template <class Traits>
class CScoped
{
public:
    using Handle = typename Traits::Handle;

    CScoped() = default;
    explicit CScoped(Handle h) : m_h(h) {}
    ~CScoped() { Reset(); }
    CScoped(const CScoped&) = delete;
    CScoped& operator=(const CScoped&) = delete;
    CScoped(CScoped&& other) noexcept : m_h(other.Release()) {}
    CScoped& operator=(CScoped&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    Handle Get() const { return m_h; }
    // Handles are handed to the system's functions all the time; owning one
    // should not make every such call longer.
    operator Handle() const { return m_h; }
    bool Valid() const { return Traits::Valid(m_h); }

    // Closes what is held and takes h.
    void Reset(Handle h = Traits::Empty())
    {
        if (Traits::Valid(m_h))
            Traits::Close(m_h);
        m_h = h;
    }
    // Gives the handle up without closing it.
    Handle Release()
    {
        Handle h = m_h;
        m_h = Traits::Empty();
        return h;
    }
    // For functions that hand a new handle back through a pointer.
    Handle* Receive()
    {
        Reset();
        return &m_h;
    }

private:
    Handle m_h = Traits::Empty();
};

// Files, threads, events: CreateFile fails with INVALID_HANDLE_VALUE, the
// others with null; neither is closed.
struct CKernelHandleTraits
{
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};
using CScopedHandle = CScoped<CKernelHandleTraits>;

struct CFindHandleTraits
{
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static bool Valid(Handle h) { return h && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { FindClose(h); }
};
using CScopedFindHandle = CScoped<CFindHandleTraits>;

struct CRegKeyTraits
{
    using Handle = HKEY;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { RegCloseKey(h); }
};
using CScopedRegKey = CScoped<CRegKeyTraits>;

// A block from LocalAlloc, seen as a T*.
template <class T>
struct CLocalMemoryTraits
{
    using Handle = T*;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { LocalFree(h); }
};
template <class T>
using CScopedLocalMemory = CScoped<CLocalMemoryTraits<T>>;

// Fonts, brushes, bitmaps, pens, regions: whatever DeleteObject frees. The
// object must not be selected into a device context when it goes.
template <class T>
struct CGdiObjectTraits
{
    using Handle = T;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};
template <class T>
using CScopedGdiObject = CScoped<CGdiObjectTraits<T>>;

// A memory device context from CreateCompatibleDC.
struct CMemoryDcTraits
{
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DeleteDC(h); }
};
using CScopedMemoryDc = CScoped<CMemoryDcTraits>;

// Selects an object into a device context and puts the previous one back.
// Declare it after the owners of the context and the object, so that it goes
// first.
class CScopedSelection
{
public:
    CScopedSelection(HDC hdc, HGDIOBJ hObject) : m_hdc(hdc), m_hOld(hdc && hObject ? SelectObject(hdc, hObject) : nullptr) {}
    ~CScopedSelection()
    {
        if (m_hOld && m_hOld != HGDI_ERROR)
            SelectObject(m_hdc, m_hOld);
    }
    CScopedSelection(const CScopedSelection&) = delete;
    CScopedSelection& operator=(const CScopedSelection&) = delete;
    bool Selected() const { return m_hOld && m_hOld != HGDI_ERROR; }

private:
    HDC m_hdc;
    HGDIOBJ m_hOld;
};
