@echo off
rem Switches TessaroCAD's language with Parlox on this machine, run as SYSTEM
rem (or by an elevated administrator): a computer startup script, a scheduled
rem task, or the install command of an Intune Win32 app or a Configuration
rem Manager application.
rem
rem   parlox-switch.cmd CODE [LOGFILE]
rem   parlox-switch.cmd remove
rem   \\srv\deploy\Parlox-1.0.0.11-win64\deploy\parlox-switch.cmd de
rem   deploy\parlox-switch.cmd de C:\Windows\CCM\Logs\Parlox.log
rem
rem The script stays where the release zip put it, in the deploy folder of the
rem release folder (on a share, or in an engine's content cache), and:
rem  1. exits 0 at once on a machine without TessaroCAD (no registry view holds
rem     HKLM\Software\Tessaro): nothing is copied or started there;
rem  2. stages Parlox.exe and its 13 Tonix_XX.dll from the release folder into
rem     %ProgramFiles%\Parlox\Parlox-VERSION-win64 (PARLOX_VERSION below), a
rem     folder only administrators can write, unless they are there already;
rem     Parlox only ever runs from there, and a staged machine needs no share.
rem     The staged folders of other versions are removed then, each once no
rem     Parlox runs from it (its Parlox.exe can be deleted);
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
rem "parlox-switch.cmd remove" removes every staged Parlox folder (the
rem uninstall command of an Intune Win32 app or a Configuration Manager
rem application) and leaves the logs; it exits 1618 while a Parlox still runs
rem from one of them, and 0 once none is left.
rem
rem LOGFILE is Parlox's log. By default %ProgramFiles%\Parlox\Logs\parlox.log,
rem whose folder this script makes and gives an access list of Administrators
rem and SYSTEM alone (no one else can read the log, nor hold it open to stop
rem a run); a LOGFILE given here must be in a folder that exists and that only
rem administrators can write, such as an engine's own log folder (Parlox
rem exits 1622 otherwise).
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
rem   0     switched, or nothing to switch, or TessaroCAD not installed
rem   1603  a registry view that holds TessaroCAD's key refused the write
rem   1605  TessaroCAD went away between the check and the switch
rem   1618  another Parlox run held the lock through every try
rem   1622  LOGFILE cannot be opened for appending, or the default log's
rem         folder could not be given its access list
rem   1639  CODE is none of en de fr it es pt ja pl cs hu ko cn tw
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
set "PARLOX_STAGED=%PARLOX_HOME%\%PARLOX_RELEASE%"

if /i "%~1"=="remove" if "%~2"=="" goto remove
set "PARLOX_CODE="
for %%c in (en de fr it es pt ja pl cs hu ko cn tw) do if /i "%~1"=="%%c" set "PARLOX_CODE=%%c"
if not defined PARLOX_CODE (
  echo usage: parlox-switch.cmd CODE [LOGFILE], CODE one of en de fr it es pt ja pl cs hu ko cn tw; or parlox-switch.cmd remove 1>&2
  exit /b 1639
)

for %%f in ("%~dp0..") do set "PARLOX_SOURCE=%%~ff"
set "PARLOX_LOG=%~2"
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

rem 2. Staged into a folder of its own first, then renamed into place, so that
rem an interrupted copy is never taken for a staged Parlox.
if exist "%PARLOX_STAGED%\Parlox.exe" goto staged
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
rem A new release replaces an older one: with this version staged, the other
rem versions' folders go (a copy of theirs left unfinished too), each only
rem once its Parlox.exe could be deleted, so never under a Parlox that runs.
call :remove_others "%PARLOX_RELEASE%"
if not "%~2"=="" goto log_ready
if not exist "%PARLOX_HOME%\Logs\" mkdir "%PARLOX_HOME%\Logs"
rem Full control for Administrators (S-1-5-32-544) and SYSTEM (S-1-5-18)
rem alone, by SID so that it holds in every language of Windows, nothing
rem inherited from Program Files (whose access list lets Users read); set on
rem every start, so that a folder made otherwise is brought into line.
"%SystemRoot%\System32\icacls.exe" "%PARLOX_HOME%\Logs" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F >nul
if errorlevel 1 goto log_not_private
:log_ready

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
  echo TessaroCAD's language is %PARLOX_CODE% already: nothing to do.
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

rem Removes the staged folders under %PARLOX_HOME% (Parlox-*-win64, and
rem copies of them under way, *.partial) but the one named %1 and its copy
rem (none: every one); PARLOX_KEPT names a folder that had to stay.
:remove_others
set "PARLOX_KEPT="
for /f "delims=" %%n in ('dir /b /ad "%PARLOX_HOME%\Parlox-*-win64*" 2^>nul') do (
  if /i not "%%n"=="%~1" if /i not "%%n"=="%~1.partial" call :remove_folder "%PARLOX_HOME%\%%n"
)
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
)
exit /b 0

rem "remove": every staged Parlox goes, the logs stay.
:remove
call :remove_others ""
if defined PARLOX_KEPT (
  echo A staged Parlox is still in use: try again later. 1>&2
  exit /b 1618
)
echo No staged Parlox is left in "%PARLOX_HOME%".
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
