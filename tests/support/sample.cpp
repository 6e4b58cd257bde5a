// parlox-sample: makes and shows a sample TessaroCAD installation in the
// current Wine prefix, for the README's demonstration and the window tests.
//   parlox-sample install   the English installation: registry, files, shortcuts
//   parlox-sample show      the stored language and every managed shortcut
//   parlox-sample remove    takes it all away again
//   parlox-sample refuse-32 the product key of the 32-bit view refuses every access
//   parlox-sample allow-32  ... and allows it again
// Several commands are carried out in turn, in one start of the program
// (parlox-sample remove install show): each start of a program under Wine
// takes a while.

#include "Fixtures.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

void Print(const std::wstring& line)
{
    const std::string text = fixture::ToUtf8(line) + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
}

void Show()
{
    Print(L"LANGCODE (64-bit view): " + fixture::StoredCode(fixture::Native));
    Print(L"LANGCODE (32-bit view): " + fixture::StoredCode(fixture::Bits32));
    for (const std::wstring& line : fixture::DescribeShortcuts())
        Print(L"  " + line);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    CoInitialize(nullptr);
    // Every command is known before the first is carried out.
    bool known = argc > 1;
    for (int i = 1; i < argc; ++i) {
        const std::wstring command = argv[i];
        known = known && (command == L"install" || command == L"show" || command == L"repair" || command == L"remove" ||
                          command == L"refuse-32" || command == L"allow-32");
    }
    if (!known) {
        fputs("usage: parlox-sample install|show|repair|remove|refuse-32|allow-32 ...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::wstring command = argv[i];
        try {
            if (command == L"install")
                fixture::InstallSample();
            else if (command == L"show")
                Show();
            else if (command == L"repair")
                // What a repair of TessaroCAD does after a switch: every English
                // shortcut that is not there is put back.
                fixture::RepairSample([](const std::wstring& path) { return !fixture::Exists(path); });
            else if (command == L"remove")
                fixture::RemoveSample();
            else if (command == L"refuse-32")
                fixture::DenyAllAccess(fixture::Bits32);
            else if (command == L"allow-32")
                fixture::AllowAllAccess(fixture::Bits32);
        } catch (const std::exception& e) {
            fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    fflush(stdout);
    return 0;
}
