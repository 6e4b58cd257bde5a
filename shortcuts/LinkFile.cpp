#include "shortcuts/LinkFile.h"

#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// Large enough for any text a shortcut file can hold (its strings carry a
// 16-bit length), so that a text filling the buffer can only be a cut one.
constexpr int TextBufferSize = 0x10000;

// A text read through a buffer of `size` characters is whole only when it
// leaves room to spare: a cut one fills the buffer.
bool IsWhole(const std::vector<wchar_t>& buffer)
{
    return wcsnlen(buffer.data(), buffer.size()) < buffer.size() - 1;
}

} // namespace

std::wstring LinkTargetText(const LinkTargetParts& parts)
{
    if (parts.arguments.empty())
        return parts.path;
    return parts.path + L' ' + parts.arguments;
}

HRESULT ReadLinkParts(const std::wstring& linkPath, LinkTargetParts& parts)
{
    // Released in reverse order of declaration: the persistence interface,
    // then the shortcut object.
    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
    if (FAILED(hr))
        return hr;
    ComPtr<IPersistFile> file;
    hr = link.As(&file);
    if (FAILED(hr))
        return hr;
    hr = file->Load(linkPath.c_str(), STGM_READ);
    if (FAILED(hr))
        return hr;

    std::vector<wchar_t> buffer(TextBufferSize, L'\0');
    WIN32_FIND_DATAW findData{};
    hr = link->GetPath(buffer.data(), TextBufferSize, &findData, 0);
    if (FAILED(hr))
        return hr;
    if (!IsWhole(buffer))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    LinkTargetParts read;
    read.path = buffer.data();

    buffer.assign(TextBufferSize, L'\0');
    hr = link->GetArguments(buffer.data(), TextBufferSize);
    if (FAILED(hr))
        return hr;
    if (!IsWhole(buffer))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    read.arguments = buffer.data();

    parts = std::move(read);
    return hr;
}

HRESULT ReadLinkTarget(const std::wstring& linkPath, std::wstring& linkTarget)
{
    LinkTargetParts parts;
    const HRESULT hr = ReadLinkParts(linkPath, parts);
    if (hr == S_OK)
        linkTarget = LinkTargetText(parts);
    return hr;
}

void RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath)
{
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))))
        return;
    ComPtr<IPersistFile> file;
    if (FAILED(link.As(&file)))
        return;
    if (FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return;
    if (FAILED(link->SetPath(newTargetPath.c_str())))
        return;
    file->Save(linkPath.c_str(), FALSE);
}

void RenameLink(const std::wstring& linkPath, bool is64, const std::wstring& caption)
{
    const size_t slash = linkPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return;
    const std::wstring newPath = linkPath.substr(0, slash + 1) + caption + (is64 ? L" (64).lnk" : L".lnk");
    // MoveFileW never replaces an existing file: on a name clash both stay.
    MoveFileW(linkPath.c_str(), newPath.c_str());
}
