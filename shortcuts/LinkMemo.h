#pragma once
// What the shortcuts of one relabel run start, each read from its file once.
// The passes of a run list their folders afresh, so they see every rename,
// and the run records what it writes itself, so a remembered target is
// always the one the file holds. Nothing is remembered outside a run.

#include "shortcuts/LinkFile.h"

#include <string>
#include <unordered_map>

class LinkMemo {
public:
    // Starts remembering (a run begins), or forgets everything and stops.
    void Begin();
    void End();

    // The target of `linkPath` as ReadLinkParts gives it, from the file the
    // first time in a run; `fromFile` says whether this call read the file.
    HRESULT Read(const std::wstring& linkPath, LinkTargetParts& parts, bool& fromFile);

    // What the run wrote: a new target path, or a new name.
    void Retargeted(const std::wstring& linkPath, const std::wstring& newTargetPath);
    void Renamed(const std::wstring& oldPath, const std::wstring& newPath);

private:
    struct Reading {
        HRESULT result;
        LinkTargetParts parts;
    };
    bool m_active = false;
    std::unordered_map<std::wstring, Reading> m_readings;
};
