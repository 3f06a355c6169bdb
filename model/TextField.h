// One text field of a record: absent (null) or a non-empty owned copy.
#pragma once
#include <windows.h>
#include <new>
#include <cwchar>

class CTextField
{
public:
    CTextField() = default;
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;
    ~CTextField() { Release(); }

    const WCHAR* Get() const { return m_text; }

    // TRUE when the field now holds a copy; FALSE for a missing text (field
    // unchanged) or an empty one (field now absent).
    BOOL Set(const WCHAR* text)
    {
        if (!text)
            return FALSE;
        Release();
        size_t length = wcslen(text);
        if (length == 0)
            return FALSE;
        m_text = new (std::nothrow) WCHAR[length + 1];
        if (!m_text)
            return FALSE;
        wmemcpy(m_text, text, length + 1);
        return TRUE;
    }

    // Copies at most size - 1 characters and a terminator.
    BOOL Copy(WCHAR* buffer, int size) const
    {
        if (!m_text || !buffer || size <= 0)
            return FALSE;
        size_t length = wcslen(m_text);
        if (length > static_cast<size_t>(size - 1))
            length = static_cast<size_t>(size - 1);
        wmemcpy(buffer, m_text, length);
        buffer[length] = L'\0';
        return TRUE;
    }

    // Takes over a heap block made with new WCHAR[] (empty counts as absent).
    void Adopt(WCHAR* text)
    {
        Release();
        if (text && !*text) {
            delete[] text;
            text = nullptr;
        }
        m_text = text;
    }

private:
    void Release()
    {
        delete[] m_text;
        m_text = nullptr;
    }

    WCHAR* m_text = nullptr;
};

// GetX / SetX / CopyX for one field of a record.
#define RILL_TEXT_ACCESSORS(Name, field) \
    const WCHAR* Get##Name() const { return field.Get(); } \
    BOOL Set##Name(const WCHAR* text) { return field.Set(text); } \
    BOOL Copy##Name(WCHAR* buffer, int size) const { return field.Copy(buffer, size); }
