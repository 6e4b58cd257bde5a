// parlox-sample: makes and shows a sample TessaroCAD installation in the
// current Wine prefix, for the README's demonstration and the window tests.
//   parlox-sample install   the English installation: registry, files, shortcuts
//   parlox-sample show      the stored language and every managed shortcut
//   parlox-sample remove    takes it all away again
//   parlox-sample refuse-32 the product key of the 32-bit view refuses every access
//   parlox-sample allow-32  ... and allows it again (a key that is gone has nothing to allow)
//   parlox-sample store=CODE     CODE stored as the language in both views
//   parlox-sample "run=LINE"     runs the command line LINE to its end and
//                                prints "run STATUS", its whole exit status
// Several commands are carried out in turn, in one start of the program
// (parlox-sample remove install show): each start of a program under Wine
// takes a while.

#include "Fixtures.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The text after "name=" in `command`, or nothing when it is not that command.
std::optional<std::wstring> ValueOf(const std::wstring& command, std::wstring_view name)
{
    if (command.size() <= name.size() || command.compare(0, name.size(), name) != 0 || command[name.size()] != L'=')
        return std::nullopt;
    return command.substr(name.size() + 1);
}

void Store(const std::wstring& code)
{
    for (REGSAM view : {fixture::Native, fixture::Bits32})
        fixture::WriteValue(view, fixture::TextValue(code));
}

void RunToEnd(const std::wstring& commandLine)
{
    fflush(stdout); // before the program's own output, should it share this one
    const fixture::RunResult result = fixture::Run(commandLine);
    if (!result.finished)
        throw std::runtime_error("still running after its time-out, killed: " + fixture::ToUtf8(commandLine));
    Print(L"run " + std::to_wstring(result.exitCode));
    fflush(stdout);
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
                          command == L"refuse-32" || command == L"allow-32" || ValueOf(command, L"store") ||
                          ValueOf(command, L"run"));
    }
    if (!known) {
        fputs("usage: parlox-sample install|show|repair|remove|refuse-32|allow-32|store=CODE|run=LINE ...\n", stderr);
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
            else if (command == L"allow-32") {
                if (!fixture::KeyGone(fixture::Bits32))
                    fixture::AllowAllAccess(fixture::Bits32);
            } else if (const auto code = ValueOf(command, L"store"))
                Store(*code);
            else if (const auto line = ValueOf(command, L"run"))
                RunToEnd(*line);
        } catch (const std::exception& e) {
            fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    fflush(stdout);
    return 0;
}
