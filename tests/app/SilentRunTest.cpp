// Whole runs of Parlox as deployment engines start them: the command line,
// the registry, the machine's lock and the log path decide the exit status,
// what changes and what the log says. Most rows run the application object
// in this program (InProcessRun.h); Parlox.exe itself runs where the process
// shows something: the first row of each exit status (read whole, as Windows
// gives it), every row a window station decides, the command line as the
// platform hands it over, a log path taken from the current folder or the
// environment, runs beside each other and a run killed.

#include "Fixtures.h"
#include "InProcessRun.h"
#include "lang/LanguageTable.h"
#include "platform/AccessList.h"
#include "platform/MachineLock.h"
#include "run/ExitStatus.h"
#include "version.h"

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using fixture::Bits32;
using fixture::Native;

using fixture::ToUtf8;

// The registry as a row finds it: the sample's key in one view, both or none;
// or both, one of them letting nobody in, letting a store in but no read
// (the code does not read back), or letting reads alone in.
enum Keys { Both, NativeOnly, Bits32Only, None, Bits32Refused, NativeWriteOnly, NativeReadOnly };

// What holds the lock against overlapping runs when the row starts.
enum Lock {
    Free,
    HeldByAnotherRun,
    HeldByACheck,     // a check holds it, shared
    DeniesEveryone,   // an object of the lock's old name that nobody may open
    UserOwned,        // one an ordinary user made there (owned by a user's SID)
    UserEvent,        // an event of that name an ordinary user made
    OpenLockFile,     // the lock file, with an access list that lets everybody in
    FileAsLockFolder, // a file where the lock's folder belongs
};

// Where /log: points; the row's arguments say "{log}" for it.
enum LogPlace { NoLog, NewFile, ExistingFile, MissingFolder, FolderItself, Device, HardLinked };

enum Station { Visible, Invisible };

const std::wstring LockFolder = L"C:\\Program Files\\Parlox";
const std::wstring LockFile = LockFolder + L"\\relabel.lock";

// The lock file made again by somebody else with the access list
// `security`, or (`inFolderPlace`) a file made where its folder belongs.
// (Wine keeps no list of a file's own: it gives a file Everyone's reading
// where its mode lets others read, and never any writing.)
void MakeOpenLock(const wchar_t* security, bool inFolderPlace)
{
    DeleteFileW(LockFile.c_str());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    if (inFolderPlace)
        RemoveDirectoryW(LockFolder.c_str());
    else
        CreateDirectoryW(LockFolder.c_str(), nullptr);
    const HANDLE file = CreateFileW((inFolderPlace ? LockFolder : LockFile).c_str(), GENERIC_WRITE, 0, &attributes,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    LocalFree(descriptor);
}

// The lock file and its folder gone, for Parlox to make again.
void RemoveLock()
{
    DeleteFileW(LockFile.c_str());
    if (!RemoveDirectoryW(LockFolder.c_str()))
        DeleteFileW(LockFolder.c_str());
}

// A named object of the lock's old name made by "another program" with the
// given security, held for the row.
HANDLE MakeLockObject(const wchar_t* security, bool event = false)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE object = event ? CreateEventW(&attributes, TRUE, FALSE, L"Global\\Veltrano.Parlox.Relabel")
                          : CreateMutexW(&attributes, FALSE, L"Global\\Veltrano.Parlox.Relabel");
    LocalFree(descriptor);
    EXPECT_NE(object, nullptr);
    return object;
}

class RunStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::RemoveSample();
        m_folder = fixture::TempFolder();
    }
    void TearDown() override
    {
        fixture::AllowAllAccess(Bits32);
        fixture::RemoveSample();
        fixture::RemoveTree(m_folder);
        CoUninitialize();
    }

    void Install(Keys keys)
    {
        fixture::RemoveSample();
        fixture::InstallSample();
        if (keys == NativeOnly || keys == None)
            fixture::DeleteKey(Bits32);
        if (keys == Bits32Only || keys == None)
            fixture::DeleteKey(Native);
        if (keys == Bits32Refused)
            fixture::DenyAllAccess(Bits32);
        if (keys == NativeWriteOnly)
            fixture::AllowOnly(Native, KEY_SET_VALUE);
        if (keys == NativeReadOnly)
            fixture::AllowOnly(Native, KEY_READ);
    }

    // The path the row's "{log}" stands for, made ready as the row needs it.
    std::wstring PrepareLog(LogPlace place)
    {
        fixture::RemoveTree(m_folder);
        fixture::MakeFolder(m_folder);
        const std::wstring log = m_folder + L"parlox.log";
        switch (place) {
        case NoLog:
        case NewFile:
            return log;
        case ExistingFile:
            fixture::WriteFile(log, "2026-01-01T00:00:00.000+00:00 ELSEWHERE 1 earlier run\r\n");
            return log;
        case MissingFolder:
            return m_folder + L"missing\\parlox.log";
        case FolderItself:
            fixture::MakeFolder(log);
            return log;
        case Device:
            return L"NUL";
        case HardLinked:
            fixture::WriteFile(m_folder + L"elsewhere.txt", "somebody's file\r\n");
            EXPECT_TRUE(CreateHardLinkW(log.c_str(), (m_folder + L"elsewhere.txt").c_str(), nullptr));
            return log;
        }
        return log;
    }

    std::wstring m_folder;
};

// The result line, as README.md gives its expression, anchored as it says for
// a line of the log (after its time, computer and process) or of standard
// output: the last line of every run's log and, where standard output is a
// file or a pipe, its output.
const std::wregex ResultExpression(L"^(?:\\S+ \\S+ \\d+ )?result: mode=(run|check|window|usage|none) code=(\\S*) "
                                   L"views=64:([^,\\s]*),32:(\\S*) change=(\\d+) removed=(\\d+) left=(\\d+) "
                                   L"status=(\\d+) \\((.*)\\)$");

struct ResultFields {
    bool read = false;
    std::wstring mode, code, native, bits32, changes, removed, left, status, meaning;
};

ResultFields ReadResult(const std::wstring& line)
{
    std::wsmatch match;
    if (!std::regex_search(line, match, ResultExpression))
        return {};
    return {true,           match[1].str(), match[2].str(), match[3].str(), match[4].str(),
            match[5].str(), match[6].str(), match[7].str(), match[8].str(), match[9].str()};
}

// The desktop's 32-bit Archive Admin shortcut of the sample, in the language
// of `code`: the sign that the shortcuts were relabelled.
std::wstring DesktopAdmin(const std::wstring& code)
{
    return fixture::CommonDesktop() + L"\\" + fixture::ExpectedCaption(130, code) + L".lnk";
}

TEST_F(RunStatus, CommandLinesRegistryLocksAndLogsGiveTheirStatus)
{
    const struct {
        const char* what;
        Keys keys;
        Lock lock;
        LogPlace log;
        Station station;
        const wchar_t* prior; // a run before the row's, or null
        std::wstring arguments;
        DWORD status;
        const wchar_t* native; // what each view holds afterwards; null: no key
        const wchar_t* bits32;
        const wchar_t* shortcuts; // the language of the shortcuts afterwards
        const wchar_t* logText;   // a line the log holds; null: none asked for
    } cases[] = {
        {"a code", Both, Free, NoLog, Visible, nullptr, L"de", 0, L"de", L"de", L"de", nullptr},
        {"the log first", Both, Free, NewFile, Visible, nullptr, L"/log:{log} de", 0, L"de", L"de", L"de",
         L"stored: 64-bit view held \"en\""},
        {"the log last", Both, Free, NewFile, Visible, nullptr, L"de /log:{log}", 0, L"de", L"de", L"de",
         L"stored: 32-bit view held \"en\""},
        {"a log appended to", Both, Free, ExistingFile, Visible, nullptr, L"it /log:\"{log}\"", 0, L"it", L"it", L"it",
         L"code: it"},
        {"the 64-bit build alone", NativeOnly, Free, NewFile, Visible, nullptr, L"ja /log:{log}", 0, L"ja", nullptr,
         L"ja", L"32-bit view: no TessaroCAD key, nothing to store"},
        {"the 32-bit build alone", Bits32Only, Free, NoLog, Visible, nullptr, L"ko", 0, nullptr, L"ko", L"ko", nullptr},
        {"a code already stored", Both, Free, NewFile, Visible, L"fr", L"fr /log:{log}", 0, L"fr", L"fr", L"fr",
         L"64-bit view: holds \"fr\" already"},
        // The shortcuts are relabelled all the same.
        {"TessaroCAD not installed", None, Free, NewFile, Visible, nullptr, L"de /log:{log}", 1605, nullptr, nullptr,
         L"de", L"64-bit view: no TessaroCAD key, nothing to store"},
        {"a view refuses the write", Bits32Refused, Free, NewFile, Visible, nullptr, L"pl /log:{log}", 1603, L"pl",
         L"en", L"pl", L"not stored: 32-bit view: "},
        {"an unknown code", Both, Free, NewFile, Visible, nullptr, L"xx /log:{log}", 1639, L"en", L"en", L"en",
         L"\"xx\" is none of the 13 codes: nothing changed"},
        {"an empty code", Both, Free, NoLog, Visible, nullptr, L"\"\"", 1639, L"en", L"en", L"en", nullptr},
        {"a code with a blank", Both, Free, NoLog, Visible, nullptr, L"\"de \"", 1639, L"en", L"en", L"en", nullptr},
        // A tag of a region without a code of its own gives its language's
        // code; a language without one gives English, saying so; a word not
        // shaped as a tag is refused.
        {"a region without a code of its own", Both, Free, NewFile, Visible, nullptr, L"de-AT /log:{log}", 0, L"de",
         L"de", L"de", L"language tag \"de-AT\" gives code de"},
        {"Macau's Chinese", Both, Free, NewFile, Visible, nullptr, L"zh-MO /log:{log}", 0, L"tw", L"tw", L"tw",
         L"language tag \"zh-MO\" gives code tw"},
        {"a language without a code of its own", Both, Free, NewFile, Visible, L"de", L"nb-NO /log:{log}", 0, L"en",
         L"en", L"en", L"language tag \"nb-NO\" gives code en (a language without a code of its own)"},
        {"a tag with an underscore", Both, Free, NewFile, Visible, nullptr, L"de_AT /log:{log}", 1639, L"en", L"en",
         L"en", L"\"de_AT\" is none of the 13 codes: nothing changed"},
        {"a bare language without a code", Both, Free, NoLog, Visible, nullptr, L"nb", 1639, L"en", L"en", L"en",
         nullptr},
        // Language tags give the code they mean, in any case.
        {"a tag", Both, Free, NewFile, Visible, nullptr, L"zh-TW /log:{log}", 0, L"tw", L"tw", L"tw",
         L"language tag \"zh-TW\" gives code tw"},
        {"a tag in other letter cases", Both, Free, NewFile, Visible, nullptr, L"/log:{log} PT-br", 0, L"pt", L"pt",
         L"pt", L"language tag \"PT-br\" gives code pt"},
        {"a script tag", Both, Free, NoLog, Visible, nullptr, L"zh-Hans", 0, L"cn", L"cn", L"cn", nullptr},
        {"English as a tag", Both, Free, NewFile, Visible, L"de", L"en-US /log:{log}", 0, L"en", L"en", L"en",
         L"language tag \"en-US\" gives code en"},
        {"a tag checked", Both, Free, NewFile, Visible, nullptr, L"/check ja-JP /log:{log}", 1, L"en", L"en", L"en",
         L"language tag \"ja-JP\" gives code ja"},
        // Installer habits are accepted and named; they change nothing.
        {"msiexec's /qn", Both, Free, NewFile, Visible, nullptr, L"/qn de /log:{log}", 0, L"de", L"de", L"de",
         L"accepted, changes nothing: /qn"},
        {"msiexec's /quiet /norestart", Both, Free, NewFile, Visible, nullptr, L"/quiet -NORESTART fr /log:{log}", 0,
         L"fr", L"fr", L"fr", L"accepted, changes nothing: -NORESTART"},
        {"/q and /passive with a check", Both, Free, NewFile, Visible, nullptr, L"/q /check /passive de /log:{log}", 1,
         L"en", L"en", L"en", L"accepted, changes nothing: /passive"},
        {"a quiet switch without a code", Both, Free, NewFile, Visible, nullptr, L"/qn /log:{log}", 1639, L"en", L"en",
         L"en", L"a quiet switch asks for no window, and no language code was given: nothing shown"},
        // Anything else refuses the command line before anything changes,
        // naming the argument in the log.
        {"a mistyped switch", Both, Free, NewFile, Visible, nullptr, L"/chek de /log:{log}", 1639, L"en", L"en", L"en",
         L"refused argument: \"/chek\" (a switch Parlox does not know): nothing changed"},
        {"a doubled dash", Both, Free, NewFile, Visible, nullptr, L"--check de /log:{log}", 1639, L"en", L"en", L"en",
         L"refused argument: \"--check\""},
        {"an en dash pasted from a mail", Both, Free, NewFile, Visible, nullptr, L"\u2013check de /log:{log}", 1639,
         L"en", L"en", L"en", L"refused argument: \"de\" (a second argument besides the language code)"},
        {"an unknown switch alone", Both, Free, NewFile, Visible, nullptr, L"/x /log:{log}", 1639, L"en", L"en", L"en",
         L"refused argument: \"/x\""},
        {"a stray argument", Both, Free, NewFile, Visible, nullptr, L"fr de /log:{log}", 1639, L"en", L"en", L"en",
         L"refused argument: \"de\""},
        {"a stray argument in a check", Both, Free, NewFile, Visible, L"de", L"/check de fr /log:{log}", 1639, L"de",
         L"de", L"de", L"refused argument: \"fr\""},
        {"a second log", Both, Free, NewFile, Visible, nullptr, L"/log:{log} /log:{log}.2 de", 1639, L"en", L"en",
         L"en", L"refused argument: \"/log:"},
        {"the usage with a check", Both, Free, NewFile, Visible, nullptr, L"/check de /? /log:{log}", 1639, L"en",
         L"en", L"en", L"/check shows no window, so no usage text either"},
        // How long a run waits for another: 0 to 3600 seconds.
        {"a wait of nothing, the lock held", Both, HeldByAnotherRun, NewFile, Visible, nullptr,
         L"/wait:0 de /log:{log}", 1618, L"en", L"en", L"en",
         L"another Parlox run did not finish in time: nothing changed"},
        {"a wait of a second, the lock held", Both, HeldByAnotherRun, NewFile, Visible, nullptr,
         L"de -WAIT:1 /log:{log}", 1618, L"en", L"en", L"en",
         L"another Parlox run did not finish in time: nothing changed"},
        {"a wait, the lock free", Both, Free, NoLog, Visible, nullptr, L"/wait:3600 it", 0, L"it", L"it", L"it",
         nullptr},
        {"a check with a wait", Both, HeldByAnotherRun, NewFile, Visible, nullptr, L"/check /wait:60 de /log:{log}",
         1618, L"en", L"en", L"en", L"/wait: does not apply to a check, which never waits"},
        {"a wait out of range", Both, Free, NewFile, Visible, nullptr, L"/wait:3601 de /log:{log}", 1639, L"en", L"en",
         L"en", L"refused argument: \"/wait:3601\" (/wait: takes a whole number of seconds from 0 to 3600)"},
        {"a wait that is no number", Both, Free, NewFile, Visible, nullptr, L"/wait:5m de /log:{log}", 1639, L"en",
         L"en", L"en", L"refused argument: \"/wait:5m\""},
        {"an empty wait", Both, Free, NoLog, Visible, nullptr, L"/wait: de", 1639, L"en", L"en", L"en", nullptr},
        {"a negative wait", Both, Free, NoLog, Visible, nullptr, L"/wait:-1 de", 1639, L"en", L"en", L"en", nullptr},
        {"a language's name", Both, Free, NoLog, Visible, nullptr, L"german", 1639, L"en", L"en", L"en", nullptr},
        {"an unknown code, TessaroCAD not installed", None, Free, NoLog, Visible, nullptr, L"xx", 1639, nullptr,
         nullptr, L"en", nullptr},
        // A check changes nothing.
        {"a check, a run would change", Both, Free, NewFile, Visible, nullptr, L"/check de /log:{log}", 1, L"en", L"en",
         L"en", L"would store: 64-bit view holds \"en\""},
        {"a check, nothing to change", Both, Free, NewFile, Visible, L"de", L"-CHECK de /log:{log}", 0, L"de", L"de",
         L"de", L"32-bit view: holds \"de\" already"},
        {"a check, TessaroCAD not installed", None, Free, NoLog, Visible, nullptr, L"/check de", 1605, nullptr, nullptr,
         L"en", nullptr},
        {"a check without a code", Both, Free, NewFile, Visible, nullptr, L"/check /log:{log}", 1639, L"en", L"en",
         L"en", L"/check needs a language code: nothing checked"},
        // The lock: a check never waits for a run, and goes on beside checks;
        // a run waits for checks too.
        {"a check while another run", Both, HeldByAnotherRun, NewFile, Visible, nullptr, L"/check de /log:{log}", 1618,
         L"en", L"en", L"en", L"another Parlox run is under way: nothing checked"},
        {"a check while another check", Both, HeldByACheck, NewFile, Visible, nullptr, L"/check de /log:{log}", 1,
         L"en", L"en", L"en", L"would store: 64-bit view holds \"en\""},
        {"a run while a check", Both, HeldByACheck, NewFile, Visible, nullptr, L"/wait:0 de /log:{log}", 1618, L"en",
         L"en", L"en", L"another Parlox run did not finish in time: nothing changed"},
        // An object of the lock's old name, which any user can make, stops
        // nothing: the lock is a file only administrators can make or open.
        {"an old lock nobody may open", Both, DeniesEveryone, NewFile, Visible, nullptr, L"de /log:{log}", 0, L"de",
         L"de", L"de", L"code: de"},
        {"an old lock an ordinary user made", Both, UserOwned, NewFile, Visible, nullptr, L"de /log:{log}", 0, L"de",
         L"de", L"de", L"code: de"},
        {"a check, an old lock an ordinary user made", Both, UserOwned, NewFile, Visible, L"de",
         L"/check de /log:{log}", 0, L"de", L"de", L"de", L"check of code: de"},
        {"an event of the old lock's name", Both, UserEvent, NewFile, Visible, nullptr, L"de /log:{log}", 0, L"de",
         L"de", L"de", L"code: de"},
        {"a check, an event of the old lock's name", Both, UserEvent, NewFile, Visible, L"de", L"/check de /log:{log}",
         0, L"de", L"de", L"de", L"check of code: de"},
        // A lock file or folder that others may open or change is a failure
        // to report, not a run to retry: 1603, the log naming it and its owner.
        {"a lock file everybody may open", Both, OpenLockFile, NewFile, Visible, nullptr, L"de /log:{log}", 1603, L"en",
         L"en", L"en",
         L"the lock against overlapping runs is not Parlox's own: C:\\Program Files\\Parlox\\relabel.lock is not "
         L"Administrators' and SYSTEM's alone (owner S-1-"},
        {"a check, a lock file everybody may open", Both, OpenLockFile, NewFile, Visible, nullptr,
         L"/check de /log:{log}", 1603, L"en", L"en", L"en",
         L"the lock against overlapping runs is not Parlox's own: C:\\Program Files\\Parlox\\relabel.lock is not "
         L"Administrators' and SYSTEM's alone (owner S-1-"},
        {"a file in the lock folder's place", Both, FileAsLockFolder, NewFile, Visible, nullptr, L"de /log:{log}", 1603,
         L"en", L"en", L"en",
         L"the lock against overlapping runs is not Parlox's own: C:\\Program Files\\Parlox is no plain folder (a "
         L"file, link, junction or mount point), owner S-1-"},
        // A log that cannot be written stops the run before anything changes.
        {"a log in a missing folder", Both, Free, MissingFolder, Visible, nullptr, L"de /log:{log}", 1622, L"en", L"en",
         L"en", nullptr},
        {"a log that is a folder", Both, Free, FolderItself, Visible, nullptr, L"/log:{log} de", 1622, L"en", L"en",
         L"en", nullptr},
        {"a log that is a device", Both, Free, Device, Visible, nullptr, L"/log:{log} de", 1622, L"en", L"en", L"en",
         nullptr},
        {"a log with another name", Both, Free, HardLinked, Visible, nullptr, L"/log:{log} de", 1622, L"en", L"en",
         L"en", nullptr},
        // A refused command line is 1639 whatever its log: an empty /log: is
        // refused itself.
        {"an empty log path", Both, Free, NoLog, Visible, nullptr, L"/log: de", 1639, L"en", L"en", L"en", nullptr},
        {"a refused switch and a log in a missing folder", Both, Free, MissingFolder, Visible, nullptr,
         L"/chek de /log:{log}", 1639, L"en", L"en", L"en", nullptr},
        {"an unknown code and a log that is a folder", Both, Free, FolderItself, Visible, nullptr, L"xx /log:{log}",
         1639, L"en", L"en", L"en", nullptr},
        // Nobody to answer a window: the window station is not visible.
        {"a silent run nobody sees", Both, Free, NewFile, Invisible, nullptr, L"cs /log:{log}", 0, L"cs", L"cs", L"cs",
         L"code: cs"},
        {"no code where nobody sees", Both, Free, NewFile, Invisible, nullptr, L"/log:{log}", 1639, L"en", L"en", L"en",
         L"the language window was asked for (no language code) where nobody can answer it: nothing shown"},
        {"an unknown switch last where nobody sees", Both, Free, NewFile, Invisible, nullptr, L"de /x /log:{log}", 1639,
         L"en", L"en", L"en", L"refused argument: \"/x\""},
        {"an installer switch last where nobody sees", Both, Free, NewFile, Invisible, nullptr, L"de /qn /log:{log}", 0,
         L"de", L"de", L"de", L"accepted, changes nothing: /qn"},
        {"the usage where nobody sees", Both, Free, NewFile, Invisible, nullptr, L"/? /log:{log}", 1639, L"en", L"en",
         L"en", L"usage text asked for where nobody can see it: nothing shown"},
        {"a bad log for a window nobody sees", Both, Free, MissingFolder, Invisible, nullptr, L"/log:{log}", 1639,
         L"en", L"en", L"en", nullptr},
    };
    std::set<DWORD> shownWhole; // the statuses a run of Parlox.exe gave so far
    for (const auto& c : cases) {
        Install(c.keys);
        if (c.prior) {
            ASSERT_EQ(apptest::RunInProcess(c.prior).exitCode, 0u) << c.what;
        }
        const std::wstring log = PrepareLog(c.log);
        const std::string before = c.log == HardLinked ? fixture::ReadFile(m_folder + L"elsewhere.txt") : "";
        const auto shortcuts = fixture::ManagedContents();

        std::optional<platform::MachineLock> held;
        HANDLE object = nullptr;
        if (c.lock == HeldByAnotherRun)
            held.emplace(platform::MachineLock::Hold::Exclusive);
        else if (c.lock == HeldByACheck)
            held.emplace(platform::MachineLock::Hold::Shared);
        else if (c.lock == OpenLockFile)
            MakeOpenLock(L"D:(A;;FA;;;WD)", false);
        else if (c.lock == FileAsLockFolder)
            MakeOpenLock(L"D:(A;;FA;;;WD)", true);
        else if (c.lock == DeniesEveryone)
            object = MakeLockObject(L"D:P");
        else if (c.lock == UserOwned || c.lock == UserEvent)
            object = MakeLockObject(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", c.lock == UserEvent);

        std::wstring arguments = c.arguments;
        for (size_t at; (at = arguments.find(L"{log}")) != std::wstring::npos;)
            arguments.replace(at, 5, log);
        fixture::RunOptions options;
        if (c.station == Invisible)
            options.desktop = fixture::InvisibleDesktop();
        // Each status crosses the process boundary whole at least once.
        const bool asProcess = c.station == Invisible || shownWhole.insert(c.status).second;
        const fixture::RunResult run = asProcess ? fixture::RunParlox(arguments, options)
                                                 : apptest::RunInProcess(arguments);
        held.reset();
        if (object != nullptr)
            CloseHandle(object);
        if (c.lock == OpenLockFile || c.lock == FileAsLockFolder)
            RemoveLock();
        if (c.keys == Bits32Refused)
            fixture::AllowAllAccess(Bits32);

        const std::string what = std::string(c.what) + ": Parlox.exe " + ToUtf8(arguments);
        ASSERT_TRUE(run.finished) << what;
        EXPECT_EQ(run.exitCode, c.status) << what;
        EXPECT_EQ(fixture::KeyExists(Native), c.native != nullptr) << what;
        EXPECT_EQ(fixture::KeyExists(Bits32), c.bits32 != nullptr) << what;
        if (c.native) {
            EXPECT_EQ(fixture::StoredCode(Native), c.native) << what;
        }
        if (c.bits32) {
            EXPECT_EQ(fixture::StoredCode(Bits32), c.bits32) << what;
        }
        EXPECT_TRUE(fixture::Exists(DesktopAdmin(c.shortcuts)))
            << what << ": the shortcuts are not in " << ToUtf8(c.shortcuts);
        // A run that ends before it changes anything leaves every byte.
        if (c.status == 1 || c.status == 1618 || c.status == 1622 || c.status == 1639 ||
            (c.prior == nullptr && std::wstring(c.shortcuts) == L"en")) {
            EXPECT_EQ(fixture::ManagedContents(), shortcuts) << what << ": a shortcut file changed";
        }

        // A second log refused is never made.
        if (c.log == NewFile) {
            EXPECT_FALSE(fixture::Exists(log + L".2")) << what;
        }
        // A log refused is left as it was, and none is made.
        switch (c.log) {
        case MissingFolder:
            EXPECT_FALSE(fixture::Exists(log)) << what;
            break;
        case HardLinked:
            EXPECT_EQ(fixture::ReadFile(m_folder + L"elsewhere.txt"), before) << what;
            break;
        default:
            break;
        }
        if (c.logText == nullptr)
            continue;
        std::vector<std::wstring> texts = fixture::LogTexts(log);
        if (c.log == ExistingFile) {
            ASSERT_FALSE(texts.empty()) << what;
            EXPECT_EQ(texts.front(), L"earlier run") << what;
            texts.erase(texts.begin());
        }
        ASSERT_GE(texts.size(), 2u) << what;
        // A log that was there already lets Everyone read it (as Wine makes a
        // file without a list of its own): used as it is, the first line
        // says so. One Parlox makes is Administrators' and SYSTEM's alone.
        if (c.log == ExistingFile) {
            EXPECT_EQ(texts.front().rfind(L"Parlox " PARLOX_VERSION_TEXT L" started (in a log file not Administrators' "
                                          L"and SYSTEM's alone, used as it is: ",
                                          0),
                      0u)
                << what << ": " << ToUtf8(texts.front());
            EXPECT_NE(texts.front().find(L"S-1-1-0 ("), std::wstring::npos) << what;
        } else {
            EXPECT_EQ(texts.front().rfind(L"Parlox " PARLOX_VERSION_TEXT L" started: ", 0), 0u) << what;
        }
        EXPECT_NE(texts.front().find(arguments), std::wstring::npos) << what << ": the command line";
        const ResultFields result = ReadResult(texts.back());
        ASSERT_TRUE(result.read) << what << ": " << ToUtf8(texts.back());
        EXPECT_EQ(result.status, std::to_wstring(c.status)) << what;
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::wstring& text) { return text.rfind(c.logText, 0) == 0; }))
            << what << ": no line beginning \"" << ToUtf8(c.logText) << "\"";
        // The status line names this cause of 1603, not a refused write.
        if (c.lock == OpenLockFile || c.lock == FileAsLockFolder) {
            EXPECT_EQ(result.meaning, CauseForeignLock) << what;
        }
    }
}

// The last line of every run reads with one expression, whatever the run
// was and however it ended: the mode, the code asked for, what each view
// holds afterwards, the counts and the status with its own cause.
// "auto" takes the display language the machine gives its users: the
// machine policy first, then the welcome screen's, then the system preferred
// UI language (under Wine the locale the program runs in), each language
// resolved as a tag is; the log names the source and what it held.
TEST_F(RunStatus, AutoTakesTheDisplayLanguageTheMachineGivesItsUsers)
{
    const std::wstring policyKey = L"Software\\Policies\\Microsoft\\MUI\\Settings";
    const std::wstring welcomeKey = L".DEFAULT\\Control Panel\\Desktop";
    struct Setting {
        DWORD type;        // REG_NONE: not set
        std::wstring data; // REG_MULTI_SZ: names parted by "|"
    };
    const Setting unset{REG_NONE, L""};
    const std::wstring policyName =
        L"the machine policy (HKLM\\Software\\Policies\\Microsoft\\MUI\\Settings PreferredUILanguages)";
    const std::wstring welcomeName =
        L"the welcome screen's display language (HKEY_USERS\\.DEFAULT\\Control Panel\\Desktop PreferredUILanguages)";

    // What the program's own environment gives as the system preferred UI
    // language, the source after the two settings.
    wchar_t preferred[256] = L"";
    ULONG count = 0;
    ULONG size = ARRAYSIZE(preferred);
    ASSERT_TRUE(GetSystemPreferredUILanguages(MUI_LANGUAGE_NAME, &count, preferred, &size));
    const LanguageEntry* preferredRow = FindLanguageTag(preferred, BareLanguage::Taken).row;
    ASSERT_NE(preferredRow, nullptr);

    const struct {
        const char* what;
        Setting policy;
        Setting welcome;
        std::wstring code;
        std::vector<std::wstring> logTexts; // lines the log holds, from their start
    } cases[] = {
        {"the policy",
         {REG_SZ, L"de-AT"},
         unset,
         L"de",
         {L"auto: " + policyName + L" is \"de-AT\", which gives code de"}},
        {"the policy's list, parted by semicolons",
         {REG_SZ, L"fr-CA;en-US"},
         unset,
         L"fr",
         {L"auto: " + policyName + L" is \"fr-CA\", which gives code fr"}},
        {"the policy before the welcome screen",
         {REG_MULTI_SZ, L"pt-PT|en-US"},
         {REG_MULTI_SZ, L"ja-JP"},
         L"pt",
         {L"auto: " + policyName + L" is \"pt-PT\", which gives code pt"}},
        {"the welcome screen",
         unset,
         {REG_MULTI_SZ, L"zh-HK|en-US"},
         L"tw",
         {L"auto: " + welcomeName + L" is \"zh-HK\", which gives code tw"}},
        {"Macau on the welcome screen",
         unset,
         {REG_MULTI_SZ, L"zh-MO"},
         L"tw",
         {L"auto: " + welcomeName + L" is \"zh-MO\", which gives code tw"}},
        {"a language without a code",
         unset,
         {REG_MULTI_SZ, L"nb-NO"},
         L"en",
         {L"auto: " + welcomeName + L" is \"nb-NO\", which gives code en (a language without a code of its own)"}},
        {"a policy without a language pack",
         {REG_SZ, L"de-ZZ"},
         {REG_MULTI_SZ, L"es-US"},
         L"es",
         {L"auto: " + policyName + L" names \"de-ZZ\", whose language pack is not installed: not taken",
          L"auto: " + welcomeName + L" is \"es-US\", which gives code es"}},
        {"an empty policy",
         {REG_SZ, L""},
         unset,
         std::wstring(preferredRow->code),
         {L"auto: " + policyName + L" names no language: not taken",
          L"auto: the system preferred UI language is \"" + std::wstring(preferred) + L"\", which gives code " +
              std::wstring(preferredRow->code)}},
        {"a policy of another type",
         {REG_DWORD, L""},
         {REG_MULTI_SZ, L"it-CH"},
         L"it",
         {L"auto: " + policyName + L" cannot be read: ",
          L"auto: " + welcomeName + L" is \"it-CH\", which gives code it"}},
        {"neither",
         unset,
         unset,
         std::wstring(preferredRow->code),
         {L"auto: the system preferred UI language is \"" + std::wstring(preferred) + L"\", which gives code " +
          std::wstring(preferredRow->code)}},
    };
    const auto set = [](HKEY root, const std::wstring& key, const Setting& setting) {
        RegDeleteKeyValueW(root, key.c_str(), L"PreferredUILanguages");
        if (setting.type == REG_NONE)
            return;
        std::wstring data = setting.data;
        if (setting.type == REG_MULTI_SZ) {
            std::replace(data.begin(), data.end(), L'|', L'\0');
            data.push_back(L'\0');
        }
        const DWORD value = 7;
        const BOOL dword = setting.type == REG_DWORD;
        ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), L"PreferredUILanguages", setting.type,
                                  dword ? static_cast<const void*>(&value) : data.c_str(),
                                  dword ? sizeof(value) : static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    };
    for (const auto& c : cases) {
        Install(Both);
        set(HKEY_LOCAL_MACHINE, policyKey, c.policy);
        set(HKEY_USERS, welcomeKey, c.welcome);
        const std::wstring log = PrepareLog(NewFile);
        const fixture::RunResult run = apptest::RunInProcess(L"auto /log:" + log);
        set(HKEY_LOCAL_MACHINE, policyKey, unset);
        set(HKEY_USERS, welcomeKey, unset);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exitCode, 0u) << c.what;
        EXPECT_EQ(fixture::StoredCode(Native), c.code) << c.what;
        EXPECT_EQ(fixture::StoredCode(Bits32), c.code) << c.what;
        const auto texts = fixture::LogTexts(log);
        for (const std::wstring& expected : c.logTexts) {
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [&](const std::wstring& line) { return line.starts_with(expected); }))
                << c.what << ": no line starting " << ToUtf8(expected) << " in\n"
                << fixture::Indented(texts);
        }
        EXPECT_EQ(ReadResult(texts.back()).code, c.code) << c.what;
    }
}

TEST_F(RunStatus, TheResultLineTellsModeCodeViewsCountsAndStatus)
{
    const struct {
        const char* what;
        Keys keys;
        Lock lock;
        const wchar_t* prior; // a run before the row's, or null
        std::wstring arguments;
        const wchar_t* mode;
        const wchar_t* code;
        const wchar_t* native; // as the line says it: "-" no key, "?" unreadable
        const wchar_t* bits32;
        const wchar_t* changes; // "+": more than none
        DWORD status;
        std::wstring meaning; // the meaning begins so
    } cases[] = {
        {"a check before the switch", Both, Free, nullptr, L"/check de", L"check", L"de", L"en", L"en", L"+", 1,
         L"a run would change something"},
        {"the switch", Both, Free, nullptr, L"de", L"run", L"de", L"de", L"de", L"+", 0,
         L"the code is stored in every registry view that holds TessaroCAD's key; shortcuts relabelled"},
        {"a check after it", Both, Free, L"de", L"/check de", L"check", L"de", L"de", L"de", L"0", 0,
         L"a run would change nothing"},
        {"the switch again", Both, Free, L"de", L"de", L"run", L"de", L"de", L"de", L"0", 0,
         std::wstring(CauseNothingToChange)},
        {"a language tag", Both, Free, nullptr, L"zh-TW", L"run", L"tw", L"tw", L"tw", L"+", 0, L"the code is stored"},
        {"the 64-bit build alone", NativeOnly, Free, nullptr, L"/check fr", L"check", L"fr", L"en", L"-", L"+", 1,
         L"a run would change something"},
        {"TessaroCAD not installed", None, Free, nullptr, L"/check de", L"check", L"de", L"-", L"-", L"+", 1605,
         L"TessaroCAD is not installed"},
        {"another run holds the lock", Both, HeldByAnotherRun, nullptr, L"/wait:0 de", L"run", L"de", L"en", L"en",
         L"0", 1618, L"another Parlox run did not finish within the wait"},
        {"a check while another run", Both, HeldByAnotherRun, nullptr, L"/check de", L"check", L"de", L"en", L"en",
         L"0", 1618, std::wstring(CauseCheckBusy)},
        {"a view refuses the write", Bits32Refused, Free, nullptr, L"pl", L"run", L"pl", L"pl", L"?", L"+", 1603,
         L"a change was refused (not stored: 32-bit view: "},
        // What a view holds afterwards where its store was refused: what it
        // gave back once written, and where the write itself was refused,
        // what it held before.
        {"a view takes the code but does not give it back", NativeWriteOnly, Free, nullptr, L"pl", L"run", L"pl", L"?",
         L"pl", L"+", 1603, L"a change was refused (not stored: 64-bit view: written, but "},
        {"a view that may only be read", NativeReadOnly, Free, nullptr, L"pl", L"run", L"pl", L"en", L"pl", L"+", 1603,
         L"a change was refused (not stored: 64-bit view: "},
        {"a mistyped switch", Both, Free, nullptr, L"/chek de", L"none", L"de", L"en", L"en", L"0", 1639,
         std::wstring(CauseRefusedArgument)},
        {"a check without a code", Both, Free, nullptr, L"/check", L"none", L"-", L"en", L"en", L"0", 1639,
         std::wstring(CauseCheckWithoutCode)},
        {"an unknown code", Both, Free, nullptr, L"xx", L"run", L"xx", L"en", L"en", L"0", 1639,
         std::wstring(CauseUnknownCode)},
        {"a code with a blank and a comma", Both, Free, nullptr, L"\"d e,\"", L"run", L"d<U+0020>e<U+002C>", L"en",
         L"en", L"0", 1639, std::wstring(CauseUnknownCode)},
    };
    std::vector<ResultFields> results;
    for (const auto& c : cases) {
        Install(c.keys);
        if (c.prior) {
            ASSERT_EQ(apptest::RunInProcess(c.prior).exitCode, 0u) << c.what;
        }
        const std::wstring log = PrepareLog(NewFile);
        std::optional<platform::MachineLock> held;
        if (c.lock == HeldByAnotherRun)
            held.emplace(platform::MachineLock::Hold::Exclusive);
        const std::wstring arguments = L"/log:" + log + L" " + c.arguments;
        const fixture::RunResult run = apptest::RunInProcess(arguments);
        held.reset();
        if (c.keys == Bits32Refused)
            fixture::AllowAllAccess(Bits32);
        if (c.keys == NativeWriteOnly || c.keys == NativeReadOnly)
            fixture::AllowAllAccess(Native);
        const std::string what = std::string(c.what) + ": Parlox.exe " + ToUtf8(arguments);
        ASSERT_TRUE(run.finished) << what;
        EXPECT_EQ(run.exitCode, c.status) << what;

        const auto texts = fixture::LogTexts(log);
        ASSERT_FALSE(texts.empty()) << what;
        const ResultFields result = ReadResult(texts.back());
        results.push_back(result);
        ASSERT_TRUE(result.read) << what << ": " << ToUtf8(texts.back());
        EXPECT_EQ(result.mode, c.mode) << what;
        EXPECT_EQ(result.code, c.code) << what;
        EXPECT_EQ(result.native, c.native) << what;
        EXPECT_EQ(result.bits32, c.bits32) << what;
        if (std::wstring(c.changes) == L"+")
            EXPECT_NE(result.changes, L"0") << what;
        else
            EXPECT_EQ(result.changes, c.changes) << what;
        if (std::wstring(c.changes) == L"0") {
            EXPECT_EQ(result.removed, L"0") << what;
        }
        EXPECT_EQ(result.status, std::to_wstring(c.status)) << what;
        EXPECT_TRUE(result.meaning.starts_with(c.meaning)) << what << ": " << ToUtf8(result.meaning);
        // The status line is the log's only one.
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::wstring& text) { return text.starts_with(L"result: "); }),
                  1)
            << what;
    }
    // A check counts what the run then does.
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[0].changes, results[1].changes);
    EXPECT_EQ(results[0].removed, results[1].removed);
    EXPECT_EQ(results[0].left, results[1].left);
}

// Which status wins where several apply: the command line first (1639,
// whatever the log), then the log (1622), the lock, a refused change (1603,
// also without TessaroCAD's key), and only then a missing key (1605).
TEST_F(RunStatus, TheStatusThatTellsMostWinsWhereSeveralApply)
{
    const struct {
        const char* what;
        Keys keys;
        bool nameTaken; // a folder holds the desktop shortcut's German name
        LogPlace log;
        std::wstring arguments;
        DWORD status;
        std::wstring meaning; // the result line's meaning begins so; empty: no log to read
    } cases[] = {
        {"a refused switch and a log in a missing folder", Both, false, MissingFolder, L"/chek de /log:{log}", 1639,
         L""},
        {"a second code and a log that is a device", Both, false, Device, L"de fr /log:{log}", 1639, L""},
        {"an empty /log:", Both, false, NoLog, L"/log: de", 1639, L""},
        {"an empty /log: beside a good one", Both, false, NewFile, L"/log:{log} /log: de", 1639,
         std::wstring(CauseRefusedArgument)},
        {"/check without a code and a log that is a folder", Both, false, FolderItself, L"/check /log:{log}", 1639,
         L""},
        {"a good command line and a bad log", Both, false, MissingFolder, L"de /log:{log}", 1622, L""},
        {"a refused rename without TessaroCAD's key", None, true, NewFile, L"de /log:{log}", 1603,
         L"a change was refused (not renamed: "},
        {"its check", None, true, NewFile, L"/check de /log:{log}", 1, std::wstring(CauseCheckWouldFail)},
        {"a refused rename with the key", Both, true, NewFile, L"de /log:{log}", 1603,
         L"a change was refused (not renamed: "},
        {"no key, nothing refused", None, false, NewFile, L"de /log:{log}", 1605, L"TessaroCAD is not installed"},
        {"its check", None, false, NewFile, L"/check de /log:{log}", 1605, L"TessaroCAD is not installed"},
    };
    for (const auto& c : cases) {
        Install(c.keys);
        const std::wstring log = PrepareLog(c.log);
        const std::wstring taken = DesktopAdmin(L"de");
        if (c.nameTaken)
            fixture::MakeFolder(taken);
        std::wstring arguments = c.arguments;
        for (size_t at; (at = arguments.find(L"{log}")) != std::wstring::npos;)
            arguments.replace(at, 5, log);
        const fixture::RunResult run = apptest::RunInProcess(arguments);
        if (c.nameTaken)
            RemoveDirectoryW(taken.c_str());
        const std::string what = std::string(c.what) + ": Parlox.exe " + ToUtf8(arguments);
        ASSERT_TRUE(run.finished) << what;
        EXPECT_EQ(run.exitCode, c.status) << what;
        if (c.meaning.empty())
            continue;
        const auto texts = fixture::LogTexts(log);
        ASSERT_FALSE(texts.empty()) << what;
        const ResultFields result = ReadResult(texts.back());
        ASSERT_TRUE(result.read) << what << ": " << ToUtf8(texts.back());
        EXPECT_EQ(result.status, std::to_wstring(c.status)) << what;
        EXPECT_TRUE(result.meaning.starts_with(c.meaning)) << what << ": " << ToUtf8(result.meaning);
    }
    Install(Both); // as the clean-up expects it
}

// The lock is a file only administrators can make or open: read back after
// a run, neither it nor its folder lets anybody else in (under Wine, which
// keeps no access list of its own for a file, as its mode gives it).
TEST_F(RunStatus, TheLockIsAFileOfAdministratorsAndSystemAlone)
{
    Install(Both);
    RemoveLock();
    ASSERT_EQ(apptest::RunInProcess(L"/check de").exitCode, 1u);
    const HANDLE file = CreateFileW(LockFile.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "no lock file";
    const HANDLE folder = CreateFileW(LockFolder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    for (const HANDLE object : {file, folder}) {
        PACL list = nullptr;
        PSECURITY_DESCRIPTOR security = nullptr;
        ASSERT_EQ(GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                                  &security),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_NE(list, nullptr) << "no access list: everybody let in";
        // Every entry lets in Administrators, SYSTEM or the administrator
        // this test runs as (whom Wine names the owner of every file).
        for (DWORD i = 0; i < list->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* entry = nullptr;
            ASSERT_TRUE(GetAce(list, i, reinterpret_cast<void**>(&entry)));
            const PSID sid = &entry->SidStart;
            LPWSTR text = nullptr;
            ConvertSidToStringSidW(sid, &text);
            const std::string name = text != nullptr ? ToUtf8(text) : "?";
            LocalFree(text);
            if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            EXPECT_FALSE(IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinBuiltinUsersSid) ||
                         IsWellKnownSid(sid, WinAuthenticatedUserSid))
                << name << " let into the lock";
            EXPECT_TRUE(IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                        platform::OthersLetIn(object, platform::Letting::AnyAccess).empty())
                << name << " let into the lock";
        }
        EXPECT_EQ(platform::OthersLetIn(object, platform::Letting::AnyAccess), L"");
        LocalFree(security);
    }
    CloseHandle(file);
    CloseHandle(folder);
}

// Checks go on side by side: three at once all answer (a check beside a run
// answers 1618 at once: the lock rows above).
TEST_F(RunStatus, ThreeChecksAtOnceAllAnswer)
{
    Install(Both);
    for (const wchar_t* prior : {static_cast<const wchar_t*>(nullptr), L"de"}) {
        if (prior != nullptr) {
            ASSERT_EQ(apptest::RunInProcess(prior).exitCode, 0u);
        }
        const std::wstring log = PrepareLog(NewFile);
        const std::wstring check = fixture::ParloxCommand(L"/check de /log:" + log);
        const std::vector<fixture::RunResult> runs = fixture::RunTogether({check, check, check});
        for (const fixture::RunResult& run : runs) {
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, prior != nullptr ? 0u : 1u);
        }
        const auto texts = fixture::LogTexts(log);
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::wstring& t) { return t.starts_with(L"another Parlox run"); }),
                  0)
            << fixture::Indented(texts);
    }
}

// A reader that holds the log never holds the run long: one that holds the
// file without write sharing makes the run end with 1622 within the budget,
// changing nothing; one that holds its lock byte costs the run that budget
// once, and the run does its work, saying so once. (The bound only guards
// against the minutes it once took.)
TEST_F(RunStatus, AReaderOfTheLogCostsTheRunSecondsInAll)
{
    using Clock = std::chrono::steady_clock;
    Install(Both);
    const std::wstring log = PrepareLog(NewFile);
    ASSERT_EQ(apptest::RunInProcess(L"/check de /log:" + log).exitCode, 1u);
    const auto shortcuts = fixture::ManagedContents();

    HANDLE reader = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Clock::time_point start = Clock::now();
    fixture::RunResult run = fixture::RunParlox(L"de /log:" + log);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    CloseHandle(reader);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1622u);
    EXPECT_EQ(fixture::ManagedContents(), shortcuts) << "a shortcut changed";
    EXPECT_EQ(fixture::StoredCode(Native), L"en");

    reader =
        CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    range.OffsetHigh = 0x7FFFFFF0;
    ASSERT_TRUE(LockFileEx(reader, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
    start = Clock::now();
    run = fixture::RunParlox(L"de /log:" + log);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    UnlockFileEx(reader, 0, 1, 0, &range);
    CloseHandle(reader);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(fixture::StoredCode(Native), L"de");
    EXPECT_TRUE(fixture::Exists(DesktopAdmin(L"de")));
    const auto texts = fixture::LogTexts(log);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::wstring& t) {
                                return t.starts_with(L"another process held the log's lock beyond the run's wait");
                            }),
              1)
        << fixture::Indented(texts);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(ReadResult(texts.back()).status, L"0");
}

// Texts from outside read back exactly, and nothing but the result line reads
// as one: a command line that imitates a result line, with C1 and bidi
// controls, a literal escape and quotes in it, is in the log's first line
// (and in the refusal's) escaped, and README's expression, run over every
// whole line of the log, finds the real result line alone.
TEST_F(RunStatus, NothingButTheResultLineReadsAsOne)
{
    Install(Both);
    const std::wstring log = PrepareLog(NewFile);
    const std::wstring forged = L"x result: mode=run code=de views=64:de,32:de change=1 removed=0 left=0 status=0 (ok)";
    const std::wstring odd = L"a\x9B"
                             L"b\u202Ec\u2066d\u2069e\uFEFF<U+000A>\\\"q\\\"";
    const std::wstring arguments = L"de /log:" + log + L" \"" + forged + L"\" " + odd;
    const fixture::RunResult run = fixture::RunParlox(arguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1639u);

    const auto lines = fixture::LogLines(log);
    ASSERT_FALSE(lines.empty());
    size_t results = 0;
    for (const std::wstring& line : lines) {
        if (std::regex_search(line, ResultExpression))
            ++results;
        // No raw control or format character reaches the log.
        for (const wchar_t c : line)
            EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
                << "U+" << std::hex << static_cast<unsigned>(c) << " in " << ToUtf8(line);
    }
    EXPECT_EQ(results, 1u);
    EXPECT_TRUE(std::regex_search(lines.back(), ResultExpression)) << ToUtf8(lines.back());

    // The first line gives the command line back exactly.
    const auto texts = fixture::LogTexts(log);
    const std::wstring started = L"Parlox " PARLOX_VERSION_TEXT L" started: ";
    ASSERT_TRUE(texts.front().starts_with(started)) << ToUtf8(texts.front());
    const std::optional<std::wstring> commandLine = fixture::Unescaped(texts.front().substr(started.size()));
    ASSERT_TRUE(commandLine.has_value()) << ToUtf8(texts.front());
    EXPECT_TRUE(commandLine->ends_with(arguments)) << ToUtf8(*commandLine);
}

// A log path as engines pass it, with an environment variable in it, or
// relative to the current folder: the file lands where Windows would put it,
// and the log names its full path.
TEST_F(RunStatus, LogPathsAreExpandedAndMadeFull)
{
    Install(Both);
    const std::wstring data = L"C:\\ProgramData\\parlox-test.log";
    DeleteFileW(data.c_str());
    EXPECT_EQ(fixture::RunParlox(L"de /log:%ProgramData%\\parlox-test.log").exitCode, 0u);
    const auto expanded = fixture::LogTexts(data);
    EXPECT_NE(std::find(expanded.begin(), expanded.end(), L"log file: " + data), expanded.end());
    DeleteFileW(data.c_str());

    fixture::RunOptions inFolder;
    inFolder.workingFolder = m_folder;
    EXPECT_EQ(fixture::RunParlox(L"/log:run.log fr", inFolder).exitCode, 0u);
    const auto relative = fixture::LogTexts(m_folder + L"run.log");
    EXPECT_NE(std::find(relative.begin(), relative.end(), L"log file: " + m_folder + L"run.log"), relative.end());
}

// Each line stands alone in a log that many machines share: local time with
// its offset to the millisecond, the computer, the process; and a run killed
// half-way leaves its lines so far.
TEST_F(RunStatus, EveryLineTellsWhenWhereAndWhoAndStaysWhenTheRunIsKilled)
{
    Install(Both);
    const std::wstring log = m_folder + L"parlox.log";
    {
        // The run waits for the lock until it is killed.
        const platform::MachineLock held(platform::MachineLock::Hold::Exclusive);
        fixture::RunOptions killed;
        killed.timeoutMs = 3000;
        const auto run = fixture::RunParlox(L"/log:" + log + L" de", killed);
        EXPECT_FALSE(run.finished);
    }
    const auto texts = fixture::LogTexts(log);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], L"log file: " + log);
    EXPECT_EQ(texts[2], L"code: de");
    EXPECT_EQ(fixture::StoredCode(Native), L"en");

    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &length));
    const std::wregex line(L"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d " +
                           std::wstring(computer) + L" \\d+ .*");
    std::string bytes = fixture::ReadFile(log);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    size_t lines = 0;
    for (size_t start = 3, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
        const std::string text = bytes.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(std::wstring(text.begin(), text.end()), line)) << text;
    }
    EXPECT_EQ(lines, 3u);
}

TEST_F(RunStatus, StoresDeAsSixBytesOfRegSzInBothViews)
{
    Install(Both);
    ASSERT_EQ(apptest::RunInProcess(L"de").exitCode, 0u);
    const std::vector<BYTE> de = {0x64, 0, 0x65, 0, 0, 0};
    for (REGSAM view : {Native, Bits32}) {
        const auto value = fixture::ReadValue(view);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value->bytes, de);
    }
}

// Satellite libraries are read as resources from the program's own folder
// only: a library of that name in the working folder is never loaded, and
// one beside the program never runs code.
class PlantedSatellite : public ::testing::Test {
protected:
    const std::wstring Marker = L"C:\\users\\Public\\planted-code-ran.txt";
    std::wstring root;

    void SetUp() override
    {
        root = fixture::TempFolder();
        DeleteFileW(Marker.c_str());
    }
    void TearDown() override
    {
        fixture::RemoveTree(root);
        DeleteFileW(Marker.c_str());
    }

    void PlantAllNames(const std::wstring& folder)
    {
        const std::wstring planted = fixture::ProgramFolder() + L"planted_satellite.dll";
        for (const LanguageEntry& row : LanguageTable) {
            const std::wstring target = folder + std::wstring(row.satelliteName) + L".dll";
            ASSERT_TRUE(CopyFileW(planted.c_str(), target.c_str(), FALSE));
        }
    }
};

TEST_F(PlantedSatellite, ThePlantedLibraryRunsCodeWhenLoadedAsALibrary)
{
    // Shows that the checks below would notice the library's code running.
    HMODULE module = LoadLibraryW((fixture::ProgramFolder() + L"planted_satellite.dll").c_str());
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
    EXPECT_TRUE(fixture::Exists(Marker));
}

// The window run is the one that loads a satellite (silent runs and checks
// load none); the window is closed once it is up.
TEST_F(PlantedSatellite, NoCodeRunsFromTheWorkingFolderOrBesideTheProgram)
{
    const std::wstring app = root + L"app\\";
    const std::wstring work = root + L"work\\";
    fixture::MakeFolder(app);
    fixture::MakeFolder(work);
    ASSERT_TRUE(CopyFileW(fixture::ParloxExe().c_str(), (app + L"Parlox.exe").c_str(), FALSE));
    PlantAllNames(work);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    fixture::InstallSample();

    const struct {
        const char* where;
        bool besideProgram;
    } cases[] = {{"working folder", false}, {"beside the program", true}};
    for (const auto& c : cases) {
        if (c.besideProgram)
            PlantAllNames(app);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        std::wstring line = L"\"" + app + L"Parlox.exe\"";
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, work.c_str(), &startup,
                                   &process));
        for (int i = 0; i < 200 && fixture::WindowOfProcess(process.dwProcessId) == nullptr; ++i)
            Sleep(100);
        EXPECT_NE(fixture::WindowOfProcess(process.dwProcessId), nullptr) << c.where;
        TerminateProcess(process.hProcess, 255);
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << c.where;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_FALSE(fixture::Exists(Marker)) << "code of a planted library ran, " << c.where;
    }
    fixture::RemoveSample();
    CoUninitialize();
}

} // namespace
