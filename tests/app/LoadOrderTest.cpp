// Parlox.exe limits the libraries loaded by name to the system folder before
// its own code loads any library. Read in the running program: this test
// starts Parlox.exe as its debugger, with breakpoints on the program's entry
// point, on SetDefaultDllDirectories and on the loader's entry points
// (LoadLibraryExW, which LoadLibraryW calls, and LdrLoadDll, which every
// load of code goes through, also those that system libraries make for the
// program), and checks the order in which they are reached.

#include "Fixtures.h"
#include "run/ExitStatus.h"
#include "settings/LanguageSetting.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Breakpoint {
    const char* name;
    const wchar_t* module;
    const char* function;
    BYTE* address = nullptr;
    BYTE original = 0;
    bool armed = false;
};

struct Event {
    std::string name;
    DWORD64 argument;     // the first argument (the flags of SetDefaultDllDirectories)
    std::wstring library; // the name LoadLibraryExW was given
};

struct Trace {
    bool finished = false;
    bool sawWindow = false;
    std::vector<Event> afterEntry; // in the order reached, from the entry point on
};

bool Arm(HANDLE process, Breakpoint& point)
{
    const BYTE int3 = 0xCC;
    SIZE_T done = 0;
    if (!ReadProcessMemory(process, point.address, &point.original, 1, &done) || done != 1)
        return false;
    if (!WriteProcessMemory(process, point.address, &int3, 1, &done) || done != 1)
        return false;
    FlushInstructionCache(process, point.address, 1);
    point.armed = true;
    return true;
}

void Disarm(HANDLE process, Breakpoint& point)
{
    SIZE_T done = 0;
    WriteProcessMemory(process, point.address, &point.original, 1, &done);
    FlushInstructionCache(process, point.address, 1);
    point.armed = false;
}

std::wstring LibraryName(HANDLE process, const Breakpoint& point, const CONTEXT& context)
{
    if (std::string(point.name) != "LoadLibraryExW")
        return {};
    wchar_t name[MAX_PATH] = L"";
    SIZE_T done = 0;
    ReadProcessMemory(process, reinterpret_cast<void*>(context.Rcx), name, sizeof(name) - sizeof(wchar_t), &done);
    return name;
}

// Runs Parlox.exe with `arguments` under this thread as its debugger. A
// window run is ended once its window is up.
Trace RunTraced(const std::wstring& arguments, bool window)
{
    // System libraries are mapped at the same address in every process of a
    // session, so this process's addresses are the debuggee's.
    std::vector<Breakpoint> points = {
        {"SetDefaultDllDirectories", L"kernelbase.dll", "SetDefaultDllDirectories"},
        {"LoadLibraryExW", L"kernelbase.dll", "LoadLibraryExW"},
        {"LdrLoadDll", L"ntdll.dll", "LdrLoadDll"},
    };
    for (Breakpoint& point : points)
        point.address = reinterpret_cast<BYTE*>(GetProcAddress(GetModuleHandleW(point.module), point.function));
    Breakpoint entry{"entry point", nullptr, nullptr};

    Trace trace;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring line = fixture::ParloxCommand(arguments);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "Parlox.exe did not start: " << GetLastError();
        return trace;
    }
    bool entered = false;
    std::map<DWORD, Breakpoint*> stepping; // thread -> breakpoint to re-arm after one step
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (!trace.finished && GetTickCount64() < deadline) {
        if (window && fixture::WindowOfProcess(process.dwProcessId) != nullptr) {
            trace.sawWindow = true;
            TerminateProcess(process.hProcess, 255);
        }
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 100))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            entry.address = reinterpret_cast<BYTE*>(event.u.CreateProcessInfo.lpStartAddress);
            Arm(process.hProcess, entry);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            trace.finished = true;
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            BYTE* const at = static_cast<BYTE*>(record.ExceptionAddress);
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
                Breakpoint* hit = nullptr;
                for (Breakpoint& point : points)
                    if (point.armed && point.address == at)
                        hit = &point;
                if (entry.armed && entry.address == at)
                    hit = &entry;
                if (hit == nullptr) {
                    // The loader's own breakpoint: the libraries the program
                    // imports are loaded, and so is kernelbase.dll.
                    for (Breakpoint& point : points)
                        if (!point.armed && point.address != nullptr)
                            Arm(process.hProcess, point);
                    break;
                }
                HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
                GetThreadContext(thread, &context);
                if (hit == &entry)
                    entered = true;
                else if (entered)
                    trace.afterEntry.push_back({hit->name, context.Rcx, LibraryName(process.hProcess, *hit, context)});
                // Run the original instruction once, then put the breakpoint
                // back (the entry point's stays removed).
                Disarm(process.hProcess, *hit);
                context.Rip = reinterpret_cast<DWORD64>(at);
                if (hit != &entry) {
                    context.EFlags |= 0x100; // the trap flag: one instruction
                    stepping[event.dwThreadId] = hit;
                }
                SetThreadContext(thread, &context);
                CloseHandle(thread);
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping.count(event.dwThreadId) != 0) {
                Arm(process.hProcess, *stepping[event.dwThreadId]);
                stepping.erase(event.dwThreadId);
            } else {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    if (!trace.finished) {
        TerminateProcess(process.hProcess, 255);
        ADD_FAILURE() << "Parlox.exe did not end under the debugger";
    }
    DebugActiveProcessStop(process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return trace;
}

std::string Describe(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& event : events)
        text += "\n  " + event.name + (event.library.empty() ? "" : " " + fixture::ToUtf8(event.library));
    return text.empty() ? "\n  (nothing)" : text;
}

class LoadOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::InstallSample();
    }
    void TearDown() override
    {
        fixture::RemoveSample();
        CoUninitialize();
    }
};

TEST_F(LoadOrder, TheSystemFolderAloneBeforeAnyLoadOfTheProgramsOwn)
{
    // The window run loads the satellite and the common controls itself, and
    // the runs' shell and COM calls make system libraries load others.
    const struct {
        const char* mode;
        const wchar_t* arguments;
        bool window;
    } cases[] = {{"silent run", L"de", false}, {"check", L"/check de", false}, {"window", L"", true}};
    for (const auto& c : cases) {
        const Trace trace = RunTraced(c.arguments, c.window);
        ASSERT_TRUE(trace.finished) << c.mode;
        if (c.window) {
            EXPECT_TRUE(trace.sawWindow) << c.mode;
        }
        const auto& events = trace.afterEntry;
        ASSERT_FALSE(events.empty()) << c.mode << ": SetDefaultDllDirectories never called";
        EXPECT_EQ(events.front().name, "SetDefaultDllDirectories")
            << c.mode << ": a library was loaded before the search was limited; in order:" << Describe(events);
        EXPECT_EQ(events.front().argument, static_cast<DWORD64>(LOAD_LIBRARY_SEARCH_SYSTEM32)) << c.mode;
        // Shows that the loader's breakpoints are reached at all.
        if (c.window) {
            EXPECT_GE(events.size(), 3u) << c.mode << ": in order:" << Describe(events);
        }
    }
}

// ole32 and shell32 are delay-loaded: loaded by name when the program first
// calls into them, after it has limited such loads to the system folder.
// Windows maps them from the system folder anyway (known DLLs); Wine takes
// its own unless told to prefer a file ("native,builtin" among a program's
// DllOverrides in HKCU\Software\Wine\AppDefaults), and then searches the
// program's folder first, as a control below shows, so that the limit itself
// is seen at work.
class DelayLoaded : public ::testing::Test {
protected:
    const std::wstring Marker = L"C:\\users\\Public\\planted-code-ran.txt";
    const std::wstring AppDefaults = L"Software\\Wine\\AppDefaults\\";
    std::wstring root;

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::InstallSample();
        root = fixture::TempFolder();
        DeleteFileW(Marker.c_str());
    }
    void TearDown() override
    {
        for (const wchar_t* program : {L"Parlox.exe", L"parlox-sample.exe"})
            RegDeleteTreeW(HKEY_CURRENT_USER, (AppDefaults + program).c_str());
        fixture::RemoveTree(root);
        DeleteFileW(Marker.c_str());
        fixture::RemoveSample();
        CoUninitialize();
    }
    // Wine's load order of `library` for the processes of `program` started
    // from here on: "native,builtin" (a file first), or "" (none at all).
    void Override(const std::wstring& program, const wchar_t* library, const std::wstring& order) const
    {
        const std::wstring key = AppDefaults + program + L"\\DllOverrides";
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), library, REG_SZ, order.c_str(),
                                  static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
};

TEST_F(DelayLoaded, PlantedLibrariesBesideTheProgramNeverRun)
{
    const std::wstring app = root + L"app\\";
    fixture::MakeFolder(app);
    ASSERT_TRUE(CopyFileW(fixture::ParloxExe().c_str(), (app + L"Parlox.exe").c_str(), FALSE));
    const std::wstring planted = fixture::ProgramFolder() + L"planted_satellite.dll";
    for (const wchar_t* name : {L"ole32.dll", L"shell32.dll"})
        ASSERT_TRUE(CopyFileW(planted.c_str(), (app + name).c_str(), FALSE));
    for (const wchar_t* program : {L"Parlox.exe", L"parlox-sample.exe"}) {
        Override(program, L"ole32", L"native,builtin");
        Override(program, L"shell32", L"native,builtin");
    }

    // The control: a program that imports both at start, beside them, runs
    // their code (and may fail after it).
    const std::wstring sample = app + L"parlox-sample.exe";
    ASSERT_TRUE(CopyFileW((fixture::ProgramFolder() + L"parlox-sample.exe").c_str(), sample.c_str(), FALSE));
    fixture::Run(L"\"" + sample + L"\" show");
    ASSERT_TRUE(fixture::Exists(Marker)) << "Wine did not take the planted libraries even where Windows would";
    DeleteFileW(Marker.c_str());

    // Parlox.exe calls into both in a check and in a run (the lock's folder,
    // the shortcut objects), and into shell32 in every mode (the command
    // line). Each does its job with the system's libraries. The window case
    // goes last, without the planted ole32: Wine's own libraries load ole32
    // as a window is first shown, through the search path the process
    // started with, the program's folder first, whatever the program has
    // limited (docs/wine-notes.md); Windows maps it from the system folder.
    const struct {
        const char* mode;
        const wchar_t* arguments;
        DWORD status; // for the window: none, it is closed once it is up
    } cases[] = {{"check", L"/check de", StatusWouldChange}, {"silent run", L"de", StatusSuccess}, {"window", L"", 0}};
    for (const auto& c : cases) {
        const std::wstring line = L"\"" + app + L"Parlox.exe\" " + c.arguments;
        if (std::wstring(c.arguments).empty()) {
            ASSERT_TRUE(DeleteFileW((app + L"ole32.dll").c_str()));
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION process{};
            std::wstring command = line;
            ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                       &process));
            for (int i = 0; i < 200 && fixture::WindowOfProcess(process.dwProcessId) == nullptr; ++i)
                Sleep(100);
            EXPECT_NE(fixture::WindowOfProcess(process.dwProcessId), nullptr) << c.mode;
            TerminateProcess(process.hProcess, 255);
            EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << c.mode;
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        } else {
            const fixture::RunResult result = fixture::Run(line);
            ASSERT_TRUE(result.finished) << c.mode;
            EXPECT_EQ(result.exitCode, c.status) << c.mode;
        }
        EXPECT_FALSE(fixture::Exists(Marker)) << "code of a planted library ran: " << c.mode;
    }
}

TEST_F(DelayLoaded, ALibraryThatCannotBeLoadedEndsTheRunWith1603)
{
    // Without ole32 a check and a run say so in the log and change nothing.
    Override(L"Parlox.exe", L"ole32", L"");
    const struct {
        const char* mode;
        const wchar_t* arguments;
        const wchar_t* resultMode;
    } cases[] = {{"check", L"/check de", L"mode=check"}, {"silent run", L"de", L"mode=run"}};
    for (const auto& c : cases) {
        const std::wstring log = root + L"log.txt";
        DeleteFileW(log.c_str());
        const fixture::RunResult result = fixture::RunParlox(std::wstring(c.arguments) + L" /log:\"" + log + L"\"");
        ASSERT_TRUE(result.finished) << c.mode;
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(StatusFailed)) << c.mode;
        const std::vector<std::wstring> texts = fixture::LogTexts(log);
        ASSERT_GE(texts.size(), 2u) << c.mode;
        EXPECT_TRUE(texts[texts.size() - 2].starts_with(L"the system's shell libraries could not be started: "))
            << c.mode << ": " << fixture::ToUtf8(texts[texts.size() - 2]);
        EXPECT_TRUE(texts.back().starts_with(L"result: " + std::wstring(c.resultMode)))
            << c.mode << ": " << fixture::ToUtf8(texts.back());
        EXPECT_TRUE(texts.back().ends_with(L"status=1603 (" + std::wstring(CauseNoShell) + L")"))
            << c.mode << ": " << fixture::ToUtf8(texts.back());
        EXPECT_EQ(ReadLanguageCode(std::wstring(LanguageKeyPath), std::wstring(LanguageValueName)), L"en") << c.mode;
    }

    // Without shell32 the command line cannot be split: the program ends at
    // once with 1603, before its log, rather than with an exception.
    Override(L"Parlox.exe", L"ole32", L"native,builtin");
    Override(L"Parlox.exe", L"shell32", L"");
    const fixture::RunResult result = fixture::RunParlox(L"/check de");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, static_cast<DWORD>(StatusFailed));
}

} // namespace
