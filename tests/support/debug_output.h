// Records what the process writes with OutputDebugString while an object of
// this class lives (no debugger needed: the text travels as an exception that
// a vectored handler sees first).
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CDebugOutputCapture
{
public:
    CDebugOutputCapture();
    ~CDebugOutputCapture();
    CDebugOutputCapture(const CDebugOutputCapture&) = delete;
    CDebugOutputCapture& operator=(const CDebugOutputCapture&) = delete;

    // The lines written so far, each once (wide and narrow forms are merged).
    std::vector<std::wstring> Lines() const;
    void Reset();

private:
    PVOID m_handler;
};
