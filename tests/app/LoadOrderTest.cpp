// Parlox.exe limits the libraries loaded by name to the system folder before
// its own code loads any library. Read in the running program: this test
// starts Parlox.exe as its debugger, with breakpoints on the program's entry
// point, on SetDefaultDllDirectories and on the loader's entry points
// (LoadLibraryExW, which LoadLibraryW calls, and LdrLoadDll, which every
// load of code goes through, also those that system libraries make for the
// program), and checks the order in which they are reached.

#include "Fixtures.h"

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

} // namespace
