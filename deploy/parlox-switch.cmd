@echo off
rem Switches TessaroCAD's language with Parlox on this machine, run as SYSTEM
rem (or by an elevated administrator): a computer startup script, a scheduled
rem task, or the install command of an Intune Win32 app or a Configuration
rem Manager application.
rem
rem   parlox-switch.cmd CODE [LOGFILE]
rem   parlox-switch.cmd remove [LOGFILE]
rem   \\srv\deploy\Parlox-1.0.0.11-win64\deploy\parlox-switch.cmd de
rem   deploy\parlox-switch.cmd auto
rem   deploy\parlox-switch.cmd remove
rem
rem CODE is one of en de fr it es pt ja pl cs hu ko cn tw (any letter case);
rem or auto: the display language Windows gives the machine's users, so that
rem one command serves machines in every language; or a language tag, such
rem as de-AT, fr-CA, pt-PT, zh-HK or zh-Hant-TW (a language of 2 or 3
rem letters, then a script of 4 letters, a region of 2 letters or 3 digits,
rem or both). Parlox resolves auto and a tag to one of the 13 codes (a
rem language without a code of its own gives en) and names it in its log;
rem this script only checks the shape and passes the argument on.
rem
rem The script stays where the release zip put it, in the deploy folder of the
rem release folder (on a share, or in an engine's content cache), and:
rem  1. exits 0 at once on a machine without TessaroCAD (no registry view holds
rem     HKLM\Software\Tessaro): nothing is copied or started there;
rem  2. runs the newest Parlox staged in %ProgramFiles%\Parlox\Parlox-V-win64
rem     whose version V is this release's (PARLOX_VERSION below) or newer,
rem     compared field by field as numbers (1.0.0.9 before 1.0.0.11); where
rem     there is none, stages Parlox.exe and its 13 Tonix_XX.dll from the
rem     release folder into %ProgramFiles%\Parlox\Parlox-PARLOX_VERSION-win64,
rem     a folder only administrators can write. Parlox only ever runs from
rem     there, and a staged machine needs no share. The staged folders of
rem     older releases are removed then, each once no Parlox runs from it
rem     (its Parlox.exe can be deleted); a newer release's folder is never
rem     touched, so an older deployment that still runs on a machine the
rem     newer one reached neither undoes the upgrade nor fails;
rem  3. asks the staged Parlox what a switch would change (/check) and exits 0
rem     when the answer is nothing (0) or that TessaroCAD is not installed
rem     (1605): a compliant machine starts no relabel;
rem  4. otherwise switches, and tries again while the status is 1618: each
rem     run waits at most PARLOX_WAIT seconds (/wait:) for another Parlox run,
rem     PARLOX_TRIES runs in all, so that the worst case (7.5 minutes) stays
rem     inside the 10 minutes Windows gives all startup scripts together.
rem Each Parlox run's result line (its standard output, captured) is printed,
rem so that whatever keeps this script's output keeps the line too:
rem   result: mode=check code=de views=64:en,32:en change=21 removed=0 left=0 status=1 (a run would change something)
rem
rem "parlox-switch.cmd remove" is the uninstall: it removes the staged Parlox
rem of this release and of older ones (a newer release's stays: its own
rem remove takes it) and changes nothing else. The language stays as it is:
rem switching back is a deployment of the code wanted. The logs stay. It
rem exits 1618 while a Parlox still runs from one of those folders, and 0 once
rem none is left. It writes its own lines to LOGFILE (by default to
rem %ProgramFiles%\Parlox\Logs\parlox.log where that folder is there).
rem
rem LOGFILE is Parlox's log. By default %ProgramFiles%\Parlox\Logs\parlox.log,
rem whose folder this script makes and gives an access list of Administrators
rem and SYSTEM alone (no one else can read the log, nor hold it open to stop
rem a run); leave it out, as the engines' commands in the deployment guide do.
rem A LOGFILE given here is used as it is, in a folder that must exist (Parlox
rem exits 1622 otherwise): give one only in %ProgramFiles%\Parlox\Logs. Not an
rem engine's own log folder (the Intune Management Extension's, the
rem Configuration Manager client's): its access list is the engine's, not
rem Parlox's, and whoever it lets in could read the log or hold it open.
rem
rem PARLOX_CENTRAL_LOG (below; empty, and so off, as shipped) names a folder on
rem a log share, \\server\share\folder: after every run of Parlox the script
rem copies the log there as %COMPUTERNAME%.log, whole, over the copy an
rem earlier start put there. The local log stays where it is and stays the
rem one Parlox writes: a share that cannot be reached never stops or fails a
rem switch, it only leaves the central copy as it was (the script says so on
rem its error output). The share's access list lets each computer add its own
rem file and read or change no other's: see the deployment guide, "A central
rem log share".
rem
rem Exit status, whole (read %ERRORLEVEL% on the Windows side): Parlox's
rem   0     switched, or nothing to switch, or TessaroCAD not installed;
rem         remove: nothing of this release or older is staged any more
rem   1603  a change was refused: a registry view that holds TessaroCAD's key
rem         refused the write or does not give the code back, a shortcut
rem         could not be changed (held by another program, access denied, its
rem         caption's name taken by a file Parlox does not manage); or
rem         Parlox's lock file, %ProgramFiles%\Parlox\relabel.lock, or its
rem         folder is one that others own, may open or may change (an
rem         administrator deletes it, and Parlox makes it again); or the log
rem         could not be written to its end. The log says which.
rem   1605  TessaroCAD went away between the check and the switch
rem   1618  another Parlox run held the lock through every try; remove: a
rem         staged Parlox is still running
rem   1622  LOGFILE cannot be opened for appending, or the default log's
rem         folder could not be given its access list
rem   1639  CODE is none of the 13 codes, not auto and not a language tag
rem and this script's own
rem   1619  no Parlox to run: none staged, and none beside this script to
rem         stage (or the staging folder could not be written)
rem Nothing is changed in the cases 1618, 1619, 1622 and 1639.
setlocal EnableExtensions DisableDelayedExpansion

rem The release this script belongs to: the one place of its version, which
rem packaging sets to the release's own.
set "PARLOX_VERSION=1.0.0.11"
rem A log share's folder for a copy of the log, %COMPUTERNAME%.log; empty: none.
set "PARLOX_CENTRAL_LOG="

rem The 64-bit Program Files folder, also when a 32-bit process (such as the
rem Intune Management Extension) starts this script.
set "PARLOX_HOME=%ProgramFiles%\Parlox"
if defined ProgramW6432 set "PARLOX_HOME=%ProgramW6432%\Parlox"
set "PARLOX_RELEASE=Parlox-%PARLOX_VERSION%-win64"
set "PARLOX_LOG=%~2"
if /i "%~1"=="remove" if "%~3"=="" goto remove

rem The code as the argument gives it: one of the 13 codes, auto, or a
rem language tag's shape (Parlox itself resolves auto and a tag, and refuses
rem a tag it cannot read with 1639 too).
set "PARLOX_ARG=%~1"
set "PARLOX_CODE="
for %%c in (en de fr it es pt ja pl cs hu ko cn tw) do if /i "%~1"=="%%c" set "PARLOX_CODE=%%c"
if /i "%~1"=="auto" set "PARLOX_CODE=auto"
if not defined PARLOX_CODE if defined PARLOX_ARG call :tag_shape
if not defined PARLOX_CODE (
  echo usage: parlox-switch.cmd CODE [LOGFILE], CODE one of en de fr it es pt ja pl cs hu ko cn tw, auto, or a language tag such as de-AT or zh-Hant-TW; or parlox-switch.cmd remove [LOGFILE] 1>&2
  exit /b 1639
)
if not "%~3"=="" (
  echo usage: parlox-switch.cmd CODE [LOGFILE]: "%~3" is one argument too many 1>&2
  exit /b 1639
)

for %%f in ("%~dp0..") do set "PARLOX_SOURCE=%%~ff"
if not defined PARLOX_LOG set "PARLOX_LOG=%PARLOX_HOME%\Logs\parlox.log"
rem How long one switch waits for another Parlox run (0 to 3600 seconds), and
rem how many switches are tried while Parlox answers 1618.
set "PARLOX_WAIT=150"
set "PARLOX_TRIES=3"

rem 1. TessaroCAD's builds: the 64-bit one holds its key in the 64-bit view,
rem the 32-bit one in the 32-bit view. The key is looked for among the keys
rem of HKLM\Software, so a key that refuses to be read still counts, as it
rem does for Parlox.
set "PARLOX_INSTALLED="
call :find_key 64
call :find_key 32
if not defined PARLOX_INSTALLED (
  echo TessaroCAD is not installed: nothing to do.
  exit /b 0
)

rem 2. The newest release staged at or above this one runs; where there is
rem none, this release is staged into a folder of its own first and then
rem renamed into place, so that an interrupted copy is never taken for a
rem staged Parlox.
call :newest_staged
set "PARLOX_STAGED=%PARLOX_HOME%\Parlox-%PARLOX_RUN_VERSION%-win64"
if exist "%PARLOX_STAGED%\Parlox.exe" goto staged
set "PARLOX_STAGED=%PARLOX_HOME%\%PARLOX_RELEASE%"
if not exist "%PARLOX_SOURCE%\Parlox.exe" (
  echo No Parlox.exe in "%PARLOX_SOURCE%" and none staged in "%PARLOX_STAGED%". 1>&2
  exit /b 1619
)
if not exist "%PARLOX_HOME%\" mkdir "%PARLOX_HOME%"
if exist "%PARLOX_STAGED%.partial\" rd /s /q "%PARLOX_STAGED%.partial"
mkdir "%PARLOX_STAGED%.partial"
copy /b /y "%PARLOX_SOURCE%\Parlox.exe" "%PARLOX_STAGED%.partial\" >nul
if errorlevel 1 goto not_staged
copy /b /y "%PARLOX_SOURCE%\Tonix_*.dll" "%PARLOX_STAGED%.partial\" >nul
if errorlevel 1 goto not_staged
move "%PARLOX_STAGED%.partial" "%PARLOX_STAGED%" >nul
if not exist "%PARLOX_STAGED%\Parlox.exe" goto not_staged
:staged
if not "%PARLOX_RUN_VERSION%"=="%PARLOX_VERSION%" echo Parlox %PARLOX_RUN_VERSION% is staged, newer than this release, %PARLOX_VERSION%: it runs.
if not "%~2"=="" goto log_ready
if not exist "%PARLOX_HOME%\Logs\" mkdir "%PARLOX_HOME%\Logs"
rem Full control for Administrators (S-1-5-32-544) and SYSTEM (S-1-5-18)
rem alone, by SID so that it holds in every language of Windows, nothing
rem inherited from Program Files (whose access list lets Users read); set on
rem every start, so that a folder made otherwise is brought into line.
"%SystemRoot%\System32\icacls.exe" "%PARLOX_HOME%\Logs" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F >nul
if errorlevel 1 goto log_not_private
:log_ready
rem A newer release replaces an older one: the older releases' folders go (a
rem copy of theirs left unfinished too), each only once its Parlox.exe could
rem be deleted, so never under a Parlox that runs; the log names each.
call :remove_older "%PARLOX_RUN_VERSION%" below

rem Parlox writes its result line to standard output when that is a file: each
rem run's goes into a file of its own in %PARLOX_HOME% (only administrators
rem can write there) and is printed from it, also where this script's own
rem output is a console.
set "PARLOX_OUT=%PARLOX_HOME%\result-%RANDOM%-%RANDOM%.txt"
rem Where no such file can be made, Parlox runs all the same, without a line.
echo.>"%PARLOX_OUT%" 2>nul
if not exist "%PARLOX_OUT%" set "PARLOX_OUT=NUL"

rem 3. The check changes nothing and never waits for another run (1618 at
rem once): the switch below does the waiting.
"%PARLOX_STAGED%\Parlox.exe" /check "/log:%PARLOX_LOG%" %PARLOX_CODE% >"%PARLOX_OUT%"
set "PARLOX_STATUS=%ERRORLEVEL%"
call :print_result
if "%PARLOX_STATUS%"=="0" (
  echo A switch to %PARLOX_CODE% would change nothing: nothing to do.
  set "PARLOX_STATUS=0"
  goto done
)
if "%PARLOX_STATUS%"=="1605" (
  echo TessaroCAD is not installed: nothing to do.
  set "PARLOX_STATUS=0"
  goto done
)
if not "%PARLOX_STATUS%"=="1" if not "%PARLOX_STATUS%"=="1618" goto done

rem 4. The switch.
set PARLOX_TRY=0
:switch
set /a PARLOX_TRY+=1
"%PARLOX_STAGED%\Parlox.exe" /wait:%PARLOX_WAIT% "/log:%PARLOX_LOG%" %PARLOX_CODE% >"%PARLOX_OUT%"
set "PARLOX_STATUS=%ERRORLEVEL%"
call :print_result
if "%PARLOX_STATUS%"=="1618" if %PARLOX_TRY% LSS %PARLOX_TRIES% goto switch
echo Parlox exited with %PARLOX_STATUS%.

:done
if /i not "%PARLOX_OUT%"=="NUL" if exist "%PARLOX_OUT%" del /f /q "%PARLOX_OUT%"
if defined PARLOX_CENTRAL_LOG call :copy_log
exit /b %PARLOX_STATUS%

rem Prints the result line of the run that just ended, or says there was none
rem (a Parlox that did not start, or ended otherwise).
:print_result
set "PARLOX_LINE="
if exist "%PARLOX_OUT%" for /f "usebackq delims=" %%l in ("%PARLOX_OUT%") do set "PARLOX_LINE=1"
if defined PARLOX_LINE (
  type "%PARLOX_OUT%"
) else (
  echo Parlox gave no result line ^(status %PARLOX_STATUS%^).
)
exit /b 0

rem The log, whole, to the log share as %COMPUTERNAME%.log. A copy that fails
rem leaves the status as Parlox gave it: the local log has every line.
:copy_log
copy /b /y "%PARLOX_LOG%" "%PARLOX_CENTRAL_LOG%\%COMPUTERNAME%.log" >nul 2>&1
if errorlevel 1 echo The log could not be copied to "%PARLOX_CENTRAL_LOG%\%COMPUTERNAME%.log"; it is in "%PARLOX_LOG%". 1>&2
exit /b 0

rem Sets PARLOX_CODE to PARLOX_ARG when it has a language tag's shape: a
rem language of 2 or 3 letters, then a script of 4 letters, a region of 2
rem letters or 3 digits, or both, each after a dash. Each character is
rem classed (a a letter, 9 a digit, - a dash, ? anything else) and the
rem classes are compared with the ten shapes a tag can have. (Character by
rem character with %VAR:~0,1%, which Wine's cmd.exe knows too: it has no
rem substrings in delayed expansion.)
:tag_shape
set "PARLOX_SHAPE="
set "PARLOX_REST=%PARLOX_ARG%"
set "PARLOX_N=0"
:tag_char
if not defined PARLOX_REST goto tag_classed
rem No tag is longer than 12 characters (zho-Hant-158).
set /a PARLOX_N+=1
if %PARLOX_N% GTR 12 exit /b 0
set "PARLOX_C=%PARLOX_REST:~0,1%"
set "PARLOX_REST=%PARLOX_REST:~1%"
set "PARLOX_K=?"
if "%PARLOX_C%"=="-" set "PARLOX_K=-"
for %%d in (0 1 2 3 4 5 6 7 8 9) do if "%PARLOX_C%"=="%%d" set "PARLOX_K=9"
for %%l in (a b c d e f g h i j k l m n o p q r s t u v w x y z) do if /i "%PARLOX_C%"=="%%l" set "PARLOX_K=a"
set "PARLOX_SHAPE=%PARLOX_SHAPE%%PARLOX_K%"
goto tag_char
:tag_classed
for %%s in (aa-aaaa aa-aa aa-999 aa-aaaa-aa aa-aaaa-999 aaa-aaaa aaa-aa aaa-999 aaa-aaaa-aa aaa-aaaa-999) do (
  if "%PARLOX_SHAPE%"=="%%s" set "PARLOX_CODE=%PARLOX_ARG%"
)
exit /b 0

rem Sets PARLOX_RUN_VERSION to the version of the newest release staged whole
rem (a Parlox-V-win64 folder that holds Parlox.exe) at or above this one;
rem this release's version where there is none.
:newest_staged
set "PARLOX_RUN_VERSION=%PARLOX_VERSION%"
for /f "delims=" %%n in ('dir /b /ad "%PARLOX_HOME%\Parlox-*" 2^>nul') do call :consider_newest "%%n"
exit /b 0

:consider_newest
call :release_version "%~1"
if not defined PARLOX_V exit /b 0
if defined PARLOX_PARTIAL exit /b 0
if not exist "%PARLOX_HOME%\%~1\Parlox.exe" exit /b 0
call :compare_versions "%PARLOX_V%" "%PARLOX_RUN_VERSION%"
if "%PARLOX_CMP%"=="1" set "PARLOX_RUN_VERSION=%PARLOX_V%"
exit /b 0

rem Sets PARLOX_V to the version a folder's name Parlox-V-win64 (or
rem Parlox-V-win64.partial, then PARLOX_PARTIAL is set) gives, V made of
rem digits and dots alone; PARLOX_V empty for any other name.
:release_version
set "PARLOX_V="
set "PARLOX_PARTIAL="
set "PARLOX_REST="
for /f "tokens=1,2,* delims=-" %%a in ("%~1") do (
  if /i "%%a"=="Parlox" (
    set "PARLOX_V=%%b"
    set "PARLOX_REST=%%c"
  )
)
if not defined PARLOX_V exit /b 0
if /i "%PARLOX_REST%"=="win64.partial" set "PARLOX_PARTIAL=1"
if /i not "%PARLOX_REST%"=="win64" if not defined PARLOX_PARTIAL set "PARLOX_V="
if not defined PARLOX_V exit /b 0
set "PARLOX_T=%PARLOX_V%"
for %%d in (0 1 2 3 4 5 6 7 8 9 .) do call set "PARLOX_T=%%PARLOX_T:%%d=%%"
if defined PARLOX_T set "PARLOX_V="
exit /b 0

rem Sets PARLOX_CMP to 1 when version %1 is newer than %2, -1 when it is
rem older, 0 when they are the same: field by field, as numbers (1.0.0.9 is
rem older than 1.0.0.11), a missing field counting as 0.
:compare_versions
for /f "tokens=1-4 delims=." %%a in ("%~1.0.0.0.0") do set "PARLOX_FIELDS=%%a %%b %%c %%d"
for /f "tokens=1-4 delims=." %%a in ("%~2.0.0.0.0") do set "PARLOX_FIELDS=%PARLOX_FIELDS% %%a %%b %%c %%d"
call :compare_fields %PARLOX_FIELDS%
exit /b 0

:compare_fields
set "PARLOX_CMP=0"
if %1 GTR %5 (set "PARLOX_CMP=1") else if %1 LSS %5 (set "PARLOX_CMP=-1") else (
  if %2 GTR %6 (set "PARLOX_CMP=1") else if %2 LSS %6 (set "PARLOX_CMP=-1") else (
    if %3 GTR %7 (set "PARLOX_CMP=1") else if %3 LSS %7 (set "PARLOX_CMP=-1") else (
      if %4 GTR %8 (set "PARLOX_CMP=1") else if %4 LSS %8 set "PARLOX_CMP=-1"
    )
  )
)
exit /b 0

rem Removes the staged folders under %PARLOX_HOME% (Parlox-V-win64, and
rem copies of them under way, Parlox-V-win64.partial) whose version V is
rem older than %1 ("below"), or older than or the same as %1 ("through").
rem A newer release's folders (named, for "through"), and names of any other
rem form, stay. PARLOX_KEPT names a folder that had to stay.
:remove_older
set "PARLOX_KEPT="
for /f "delims=" %%n in ('dir /b /ad "%PARLOX_HOME%\Parlox-*" 2^>nul') do call :remove_if_older "%%n" "%~1" %2
exit /b 0

:remove_if_older
call :release_version "%~1"
if not defined PARLOX_V exit /b 0
call :compare_versions "%PARLOX_V%" "%~2"
if "%PARLOX_CMP%"=="1" goto newer_release
if not "%PARLOX_CMP%"=="0" goto remove_this
if /i "%~3"=="below" exit /b 0
:remove_this
call :remove_folder "%PARLOX_HOME%\%~1"
exit /b 0
:newer_release
if /i not "%~3"=="through" exit /b 0
set "PARLOX_SAID=left alone: %PARLOX_HOME%\%~1: a newer release, which its own remove takes"
call :say
exit /b 0

:remove_folder
if exist "%~1\Parlox.exe" del /f /q "%~1\Parlox.exe" >nul 2>&1
if exist "%~1\Parlox.exe" (
  echo "%~1" stays: its Parlox.exe is in use. 1>&2
  set "PARLOX_KEPT=%~1"
  exit /b 0
)
rd /s /q "%~1" >nul 2>&1
if exist "%~1\" (
  echo "%~1" could not be removed whole. 1>&2
  set "PARLOX_KEPT=%~1"
  exit /b 0
)
set "PARLOX_SAID=removed: %~1"
call :say
exit /b 0

rem "remove": the uninstall. The staged Parlox of this release and of older
rem ones goes; the language, the logs and a newer release's Parlox stay.
rem Its lines go to the log: LOGFILE, or the default log where its folder is
rem there (this command makes no folder).
:remove
if not defined PARLOX_LOG if exist "%PARLOX_HOME%\Logs\" set "PARLOX_LOG=%PARLOX_HOME%\Logs\parlox.log"
set "PARLOX_SAID=%PARLOX_VERSION% remove: the staged Parlox of this release and older ones goes; the language stays as it is"
call :say
if defined PARLOX_LOG if not exist "%PARLOX_LOG%" goto remove_no_log
call :remove_older "%PARLOX_VERSION%" through
if defined PARLOX_KEPT (
  set "PARLOX_SAID=remove: a staged Parlox is still in use, try again later: status 1618"
  call :say
  exit /b 1618
)
set "PARLOX_SAID=remove: no Parlox of this release or older is staged in %PARLOX_HOME%: status 0"
call :say
exit /b 0

:remove_no_log
echo The log "%PARLOX_LOG%" cannot be written: nothing removed. 1>&2
exit /b 1622

rem PARLOX_SAID to the output, and to the log (PARLOX_LOG) where one is
rem given, after the time, the computer and the script's name.
:say
echo %PARLOX_SAID%
if not defined PARLOX_LOG exit /b 0
>>"%PARLOX_LOG%" echo %DATE% %TIME% %COMPUTERNAME% parlox-switch.cmd %PARLOX_SAID%
exit /b 0

rem Sets PARLOX_INSTALLED when the registry view (64 or 32) holds the key.
:find_key
for /f "delims=" %%k in ('%SystemRoot%\System32\reg.exe query HKLM\Software /reg:%1 2^>nul') do (
  if /i "%%k"=="HKEY_LOCAL_MACHINE\Software\Tessaro" set "PARLOX_INSTALLED=1"
)
exit /b 0

:not_staged
echo Parlox could not be staged in "%PARLOX_STAGED%". 1>&2
exit /b 1619

:log_not_private
echo The access list of "%PARLOX_HOME%\Logs" could not be set: no log there, nothing changed. 1>&2
exit /b 1622
