/*
 * Finds the running program's folder, loads a language library from there as resources only, and
 * reads window texts from it, falling back to the program's own string table. LoadSatellite fills
 * the handle that SatelliteText takes, and a null handle is valid input that gives the English
 * texts.
 */
#include "lang/Satellite.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <vector>

namespace {

std::wstring ProgramFolder()
{
    // Starts at MAX_PATH. A path that fills the buffer comes back truncated, with a length equal
    // to the buffer size, so the buffer doubles (260, 520, 1040, ...) until the length is shorter.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return platform::FolderOf(std::wstring_view(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

static_assert(IDS_FALLBACK_NOT_INSTALLED == IDS_SAT_NOT_INSTALLED + IDS_FALLBACK_OFFSET &&
                  IDS_FALLBACK_TITLE == IDS_SAT_TITLE + IDS_FALLBACK_OFFSET &&
                  IDS_FALLBACK_PROMPT == IDS_SAT_PROMPT + IDS_FALLBACK_OFFSET &&
                  IDS_FALLBACK_NOT_INSTALLED_CAPTION == IDS_SAT_NOT_INSTALLED_CAPTION + IDS_FALLBACK_OFFSET &&
                  IDS_FALLBACK_USAGE == IDS_SAT_USAGE + IDS_FALLBACK_OFFSET &&
                  IDS_FALLBACK_LOG_FAILED == IDS_SAT_LOG_FAILED + IDS_FALLBACK_OFFSET,
              "each English fallback text sits at its satellite number + IDS_FALLBACK_OFFSET");

} // namespace

HRESULT LoadSatellite(std::wstring_view satelliteName, HMODULE& satellite)
{
    // Set to null before any step, so every failure leaves it null.
    satellite = nullptr;
    const std::wstring folder = ProgramFolder();
    if (folder.empty())
        return platform::LastError();
    const std::wstring path = folder + std::wstring(satelliteName) + L".dll";
    satellite = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    return satellite != nullptr ? S_OK : platform::LastError();
}

std::wstring SatelliteText(HMODULE satellite, WindowText text)
{
    const UINT id = static_cast<UINT>(text);
    if (satellite != nullptr) {
        std::wstring loaded = platform::LoadText(satellite, id);
        if (!loaded.empty())
            return loaded;
    }
    // An empty text, whether missing or blank in the satellite, also takes this path. The fallback
    // id is the satellite's number shifted by IDS_FALLBACK_OFFSET, as the assertion above requires
    // for each text.
    return platform::LoadText(nullptr, id + IDS_FALLBACK_OFFSET);
}
