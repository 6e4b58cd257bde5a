// The stack protector's canary (MinGW-w64 links GCC's libssp), seeded from
// the system's random number generator before libssp's own constructor,
// which keeps a canary that is set already. libssp would seed it through
// CryptAcquireContext, which starts a whole cryptographic provider (rsaenh,
// crypt32 and bcrypt loaded and initialised) for eight bytes, before the
// window can be shown. MSVC's /GS seeds its cookie itself, without either.

#if defined(__MINGW32__)

#include <windows.h>

extern "C" {
extern void* __stack_chk_guard; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): libssp's
}

namespace {

// Priority 102: after the library search is limited (101, main.cpp), since
// advapi32 forwards RtlGenRandom to cryptbase.dll on Windows, which the
// lookup loads by name; before every constructor without a priority,
// libssp's among them. Without a canary of its own, since it changes the
// one it would check. A failed or zero draw leaves the seeding to libssp.
__attribute__((constructor(102), no_stack_protector)) void SeedStackGuard()
{
    using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
    const auto generate = reinterpret_cast<GenRandom>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "SystemFunction036")));
    if (generate != nullptr && !generate(&__stack_chk_guard, sizeof(__stack_chk_guard)))
        __stack_chk_guard = nullptr;
}

} // namespace

#endif
