#include "lang/Satellite.h"

#include "framework/Text.h"
#include "res/resource.h"

#include <vector>

namespace {

std::wstring ProgramFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            return path.substr(0, path.rfind(L'\\') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

HMODULE LoadSatellite(std::wstring_view satelliteName)
{
    const std::wstring folder = ProgramFolder();
    if (folder.empty())
        return nullptr;
    const std::wstring path = folder + std::wstring(satelliteName) + L".dll";
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
}

std::wstring SatelliteText(HMODULE satellite, UINT id)
{
    if (satellite != nullptr) {
        std::wstring text = fx::LoadText(satellite, id);
        if (!text.empty())
            return text;
    }

    // The program's own string table uses these ids for shortcut captions, so
    // without a library, or for a text the library lacks, the window speaks
    // English from here.
    switch (id) {
    case IDS_SAT_NOT_INSTALLED:
        return L"TessaroCAD is not installed on this computer, so its language cannot be changed.";
    case IDS_SAT_TITLE:
        return L"TessaroCAD Language";
    case IDS_SAT_PROMPT:
        return L"Select the language of the TessaroCAD user interface:";
    case IDS_SAT_NOT_INSTALLED_CAPTION:
        return L"TessaroCAD not installed";
    default:
        return {};
    }
}
