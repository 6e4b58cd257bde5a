#pragma once
// A run of Parlox's application object inside the test program, for the rows
// of the app tests whose judgement reads nothing across a process boundary:
// the command line as Parlox.exe would get it, start-up's exit status, and
// the registry, the shortcuts and the log as the run leaves them. Each start
// of a program under Wine costs a tenth of a CPU second or more; this costs
// what the run itself does. What only a process shows stays a run of
// Parlox.exe (fixture::RunParlox): its whole exit status as Windows gives it,
// the window station it runs in, its standard output, the current folder and
// environment a log's path is taken from, a run killed.
//
// Only command lines that show no window run here: the window and the
// message boxes would wait for a person.

#include "Fixtures.h"
#include "app/ParloxApp.h"

#include <windows.h>

#include <string>

namespace apptest {

// Parlox with `arguments` (as fixture::RunParlox takes them): its exit
// status, and `finished` always set.
inline fixture::RunResult RunInProcess(const std::wstring& arguments)
{
    // The result line goes to standard output where that is a file or a
    // pipe, as the test program's own is: not the place for it.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    CParloxApp app;
    const int status = app.Run(fixture::ParloxCommand(arguments).c_str());
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    fixture::RunResult result;
    result.exitCode = static_cast<DWORD>(status);
    result.finished = true;
    return result;
}

} // namespace apptest
