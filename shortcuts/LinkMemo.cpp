/*
 * Caches, per shortcut path, what reading its file gave during a run. Begin clears the cache and
 * starts it; Read consults it before reading the file; Retargeted and Renamed keep it in step with
 * what the run wrote; End clears it and stops. Outside a run, Read always reads the file and keeps
 * nothing.
 */
#include "shortcuts/LinkMemo.h"

void LinkMemo::Begin()
{
    m_readings.clear();
    m_active = true;
}

void LinkMemo::End()
{
    m_readings.clear();
    m_active = false;
}

HRESULT LinkMemo::Read(const std::wstring& linkPath, LinkTargetParts& parts, bool& fromFile)
{
    if (m_active) {
        if (const auto known = m_readings.find(linkPath); known != m_readings.end()) {
            fromFile = false;
            if (known->second.result == S_OK)
                parts = known->second.parts;
            // A remembered failure is returned again without reading the file, with fromFile
            // false, so a caller can log it only the first time.
            return known->second.result;
        }
    }
    fromFile = true;
    Reading reading{ReadLinkParts(linkPath, parts), {}};
    if (reading.result == S_OK)
        reading.parts = parts;
    if (m_active)
        m_readings.emplace(linkPath, std::move(reading));
    return reading.result;
}

void LinkMemo::Retargeted(const std::wstring& linkPath, const std::wstring& newTargetPath)
{
    if (const auto known = m_readings.find(linkPath); known != m_readings.end())
        known->second.parts.path = newTargetPath;
}

void LinkMemo::Renamed(const std::wstring& oldPath, const std::wstring& newPath)
{
    const auto known = m_readings.find(oldPath);
    if (known == m_readings.end())
        return;
    Reading reading = std::move(known->second);
    m_readings.erase(known);
    m_readings.insert_or_assign(newPath, std::move(reading));
}
