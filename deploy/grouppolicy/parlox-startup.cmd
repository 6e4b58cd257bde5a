@echo off
rem Switches TessaroCAD's language with Parlox, as a computer startup script
rem or a scheduled task running as SYSTEM:
rem
rem   parlox-startup.cmd FOLDER CODE
rem   parlox-startup.cmd \\srv\deploy\Parlox-1.0.0.11-win64 de
rem
rem FOLDER holds Parlox.exe and its 13 Tonix_XX.dll, CODE is the language.
rem When every registry view that holds TessaroCAD's key already holds CODE,
rem and at least one does, the machine is left alone and the script exits 0
rem without starting Parlox (nor reading FOLDER). Otherwise Parlox runs with
rem its log in %ProgramData%\Parlox\parlox.log and the script exits with
rem Parlox's status:
rem   0  done
rem   1  TessaroCAD not installed, a registry view refused the write, or
rem      another Parlox run did not finish in time (see the log)
rem   2  CODE is none of the 13 codes, or missing: nothing changed
rem   3  FOLDER holds no Parlox.exe: nothing changed
setlocal EnableExtensions

set "PARLOX_FOLDER=%~1"
set "PARLOX_CODE=%~2"
set "PARLOX_LOG=%ProgramData%\Parlox\parlox.log"

rem Without a code, or with a switch in its place, Parlox would open its
rem window, and nobody sees a window at startup.
if not defined PARLOX_CODE exit /b 2
if "%PARLOX_CODE:~0,1%"=="/" exit /b 2
if "%PARLOX_CODE:~0,1%"=="-" exit /b 2

rem The registry views as TessaroCAD's builds read them: the 64-bit build
rem the 64-bit view, the 32-bit build the 32-bit one. A view without the key
rem is a build that is not there.
set PARLOX_VIEWS=0
set PARLOX_DIFFERENT=0
for %%v in (64 32) do call :check_view %%v
if %PARLOX_VIEWS% GTR 0 if %PARLOX_DIFFERENT%==0 (
  echo TessaroCAD's language is already %PARLOX_CODE%: nothing to do.
  exit /b 0
)

if not exist "%PARLOX_FOLDER%\Parlox.exe" (
  echo No Parlox.exe in "%PARLOX_FOLDER%". 1>&2
  exit /b 3
)
rem Parlox writes its log only into a folder that exists.
if not exist "%ProgramData%\Parlox\" mkdir "%ProgramData%\Parlox"
"%PARLOX_FOLDER%\Parlox.exe" "/log:%PARLOX_LOG%" %PARLOX_CODE%
exit /b %ERRORLEVEL%

rem Counts the view (64 or 32) when it holds TessaroCAD's key, and notes when
rem its LANGCODE is not the code. reg.exe prints the value as a line
rem "    LANGCODE    REG_SZ    de"; letter case does not matter.
:check_view
%SystemRoot%\System32\reg.exe query "HKLM\Software\Tessaro" /reg:%1 >nul 2>&1
if errorlevel 1 exit /b 0
set /a PARLOX_VIEWS+=1
set "PARLOX_STORED="
for /f "tokens=1,2,*" %%a in ('%SystemRoot%\System32\reg.exe query "HKLM\Software\Tessaro" /v LANGCODE /reg:%1 2^>nul') do (
  if /i "%%a"=="LANGCODE" if /i "%%b"=="REG_SZ" set "PARLOX_STORED=%%c"
)
if /i not "%PARLOX_STORED%"=="%PARLOX_CODE%" set /a PARLOX_DIFFERENT+=1
exit /b 0
