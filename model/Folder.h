// A folder of the subscription list: a named level between the list and its
// sites, nested to any depth. Owned by its CChannelList.
#pragma once
#include <windows.h>
#include "model/TextField.h"

class CFolder
{
public:
    CFolder() = default;
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;
    virtual ~CFolder() = default;

    RILL_TEXT_ACCESSORS(Title, m_title)
    // Null for a folder at the top of the list.
    CFolder* GetParent() const { return m_pParent; }
    void SetParent(CFolder* pParent) { m_pParent = pParent; }
    // TRUE when pOther is this folder or holds it, at any depth.
    BOOL Holds(const CFolder* pOther) const
    {
        for (; pOther; pOther = pOther->GetParent())
            if (pOther == this)
                return TRUE;
        return FALSE;
    }

private:
    CTextField m_title;
    CFolder* m_pParent = nullptr;
};
