<#
.SYNOPSIS
Switches TessaroCAD's language with Parlox on many machines over PowerShell
remoting, in parallel, and returns one result per machine.

.DESCRIPTION
Three rounds, each one Invoke-Command -ComputerName over the machines still
in play, ThrottleLimit at a time. Invoke-Command opens each machine's session
and closes it as soon as that machine has answered, so thousands of machines
go through without a session left open.

1. Probe: which registry views hold TessaroCAD's key (reg.exe /reg:64 and
   /reg:32), the SHA-256 of the Parlox files staged there, and whether a
   newer release is staged. A machine without TessaroCAD is done here (1605:
   nothing to do, nothing copied).
2. Stage: where no newer release is staged and this release's staged files
   are missing or differ, Parlox.exe and its 13
   Tonix_XX.dll travel inside the remoting connection (a remote session
   cannot reach a file share with your credentials: the second hop) into
   %ProgramFiles%\Parlox\Parlox-1.0.0.11-win64, a folder only administrators
   can write, and their hashes are checked there before the folder is used.
3. Check and switch, with the newest Parlox staged at or above this
   release (versions compared field by field as numbers: 1.0.0.9 before
   1.0.0.11): Parlox.exe /check, and only where it answers 1 (a switch
   would change something) or 1618 (another run is under way) the switch,
   each run waiting at most $Wait seconds for another Parlox run (/wait:),
   $Tries runs in all while it answers 1618. Both log to
   %ProgramFiles%\Parlox\Logs\parlox.log on the machine, a folder whose
   access list gives Administrators and SYSTEM alone full control.

Output: one object per machine, also written to -CsvPath when given:
ComputerName; the fields of Parlox's result line of the last run on that
machine (the switch where it ran, else the check), taken from Parlox's
standard output: Mode (run or check), Code, Views (what the 64-bit and the
32-bit registry view hold afterwards, 64:de,32:de), Change (the steps made;
a check's: that a switch would make), Removed, Left (files left alone on
purpose); Status: Parlox's whole exit status where it ran; where it did
not, 1605 for a machine whose registry views hold no TessaroCAD key (the
probe's answer: not applicable), 1619 where Parlox could not be staged, and
empty where the machine was not reached, a round failed on it, or
-CheckOnly found no Parlox staged; Meaning (the line's own, or what kept
Parlox from running); Switched (True when the switch ran, False when the
check found nothing to do); Log (this run's lines of Parlox's log). Where
Parlox did not run, the line's fields are empty.

The staged folder's name carries the release's version ($Version below,
set by packaging): a new release is staged beside the older one, which the
stage round then removes, each older folder once no Parlox runs from it. A
newer release's folder is never touched: where one is staged, its Parlox
runs and nothing is copied.

-Code is one of the 13 codes, auto (the display language Windows gives each
machine's users: one command for machines in every language), or a language
tag such as de-AT, fr-CA, pt-PT, zh-HK or zh-Hant-TW (a language of 2 or 3
letters, then a script of 4 letters, a region of 2 letters or 3 digits, or
both); Parlox resolves auto and a tag on each machine (a language without a
code of its own gives en), and the row's Code is the code it gave.

Run it in Windows PowerShell 5.1 or PowerShell 7 with an account that is an
administrator on the target machines.

.EXAMPLE
.\Invoke-Parlox.ps1 -ComputerName PC-0042, PC-0043 -Code de -Source D:\Deploy\Parlox-1.0.0.11-win64 | Format-List

.EXAMPLE
.\Invoke-Parlox.ps1 -ComputerName (Get-Content .\machines.txt) -Code de -Source D:\Deploy\Parlox-1.0.0.11-win64 -ThrottleLimit 100 -CsvPath .\parlox-results.csv |
    Group-Object Meaning | Sort-Object Count -Descending | Format-Table Count, Name

.EXAMPLE
.\Invoke-Parlox.ps1 -ComputerName (Get-Content .\machines.txt) -Code de -Source D:\Deploy\Parlox-1.0.0.11-win64 -CheckOnly -CsvPath .\parlox-check.csv

.EXAMPLE
.\Invoke-Parlox.ps1 -ComputerName (Get-Content .\machines.txt) -Code auto -Source D:\Deploy\Parlox-1.0.0.11-win64 -CsvPath .\parlox-results.csv
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [string[]]$ComputerName,

    [Parameter(Mandatory = $true)]
    # One of the 13 codes, auto, or a language tag (any letter case).
    [ValidatePattern('^(en|de|fr|it|es|pt|ja|pl|cs|hu|ko|cn|tw|auto|[a-z]{2,3}(-[a-z]{4}(-([a-z]{2}|[0-9]{3}))?|-([a-z]{2}|[0-9]{3})))$')]
    [string]$Code,

    # The folder unzipped from the release zip: Parlox.exe and its 13 Tonix_XX.dll.
    [Parameter(Mandatory = $true)]
    [string]$Source,

    [System.Management.Automation.PSCredential]$Credential,

    # How many machines are worked on at once.
    [ValidateRange(1, 1000)]
    [int]$ThrottleLimit = 64,

    # A CSV file for the results, one row per machine.
    [string]$CsvPath,

    # Only Parlox's check, where Parlox is staged: nothing is copied or switched.
    [switch]$CheckOnly
)

$ErrorActionPreference = 'Stop'
$Code = $Code.ToLower()
# Under %ProgramFiles% on each machine.
$Version = '1.0.0.11'
$staging = "Parlox\Parlox-$Version-win64"
# How long one switch waits for another Parlox run (seconds), and how many
# switches are tried while Parlox answers 1618.
$Wait = 300
$Tries = 3

$meanings = @{
    0    = 'done: the code is stored in every registry view that holds TessaroCAD''s key; shortcuts relabelled'
    1    = 'a switch would change something (check only)'
    1602 = 'cancelled: nothing changed'
    1603 = 'failed: a change was refused (a registry view that holds TessaroCAD''s key, a shortcut), the lock file or its folder is one that others own, may open or may change, or the log could not be written to its end'
    1605 = 'not applicable: TessaroCAD is not installed'
    1618 = 'busy: another Parlox run did not finish within the wait, nothing changed; try again later'
    1619 = 'failed: no Parlox of this release or a newer one is staged, and it could not be staged; nothing changed'
    1622 = 'failed: the log file cannot be opened for appending, nothing changed'
    1639 = 'failed: the command line, nothing changed'
}

# The files to stage, with their hashes and bytes.
$files = @(Get-ChildItem -LiteralPath $Source -File |
        Where-Object { $_.Name -eq 'Parlox.exe' -or $_.Name -like 'Tonix_??.dll' })
if (@($files | Where-Object Name -eq 'Parlox.exe').Count -ne 1 -or $files.Count -ne 14) {
    throw "$Source does not hold Parlox.exe and its 13 Tonix_XX.dll"
}
$readBytes = @{ Raw = $true }
if ($PSVersionTable.PSVersion.Major -ge 6) { $readBytes.AsByteStream = $true } else { $readBytes.Encoding = 'Byte' }
$payload = @(foreach ($file in $files) {
        @{
            Name  = $file.Name
            Hash  = (Get-FileHash -LiteralPath $file.FullName -Algorithm SHA256).Hash
            Bytes = Get-Content -LiteralPath $file.FullName @readBytes
        }
    })
$names = @($payload | ForEach-Object { $_.Name })

# Round 1, on each machine: the views that hold TessaroCAD's key, the
# hashes of the staged files, and the newest release staged above this one.
$probe = {
    param([string]$Staging, [string[]]$Names, [string]$Version)
    $reg = Join-Path $env:SystemRoot 'System32\reg.exe'
    $views = @(foreach ($view in '64', '32') {
            if ((& $reg query 'HKLM\Software' "/reg:$view" 2>$null) -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') { $view }
        })
    $folder = Join-Path $env:ProgramW6432 $Staging
    $hashes = @{}
    foreach ($name in $Names) {
        $path = Join-Path $folder $name
        if (Test-Path -LiteralPath $path -PathType Leaf) {
            $hashes[$name] = (Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash
        }
    }
    $newer = ''
    $newest = [version]$Version
    foreach ($other in @(Get-ChildItem -LiteralPath (Split-Path -Parent $folder) -Directory -ErrorAction SilentlyContinue)) {
        if ($other.Name -match '^Parlox-(\d+(\.\d+){1,3})-win64$' -and [version]$Matches[1] -gt $newest -and
            (Test-Path -LiteralPath (Join-Path $other.FullName 'Parlox.exe') -PathType Leaf)) {
            $newer = $other.Name
            $newest = [version]$Matches[1]
        }
    }
    [pscustomobject]@{ Views = ($views -join ' '); Hashes = $hashes; Newer = $newer }
}

# Round 2, on each machine: the files written into a folder of their own,
# checked, then renamed into place, so that an interrupted copy is never taken
# for a staged Parlox.
$stage = {
    param([string]$Staging, [object[]]$Files, [string]$Version)
    $ErrorActionPreference = 'Stop'
    $folder = Join-Path $env:ProgramW6432 $Staging
    $partial = "$folder.partial"
    if (Test-Path -LiteralPath $partial) { Remove-Item -LiteralPath $partial -Recurse -Force }
    New-Item -ItemType Directory -Path $partial -Force | Out-Null
    $writeBytes = @{}
    if ($PSVersionTable.PSVersion.Major -ge 6) { $writeBytes.AsByteStream = $true } else { $writeBytes.Encoding = 'Byte' }
    foreach ($file in $Files) {
        $path = Join-Path $partial $file.Name
        Set-Content -LiteralPath $path -Value $file.Bytes @writeBytes
        if ((Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash -ne $file.Hash) {
            throw "$($file.Name) arrived damaged"
        }
    }
    if (Test-Path -LiteralPath $folder) { Remove-Item -LiteralPath $folder -Recurse -Force }
    Rename-Item -LiteralPath $partial -NewName (Split-Path -Leaf $folder)
    # The older releases' folders (and copies of theirs left unfinished) go,
    # each only once its Parlox.exe could be deleted: never under a Parlox
    # that runs; a folder still in use goes on a later stage. A newer
    # release's folder stays.
    foreach ($other in @(Get-ChildItem -LiteralPath (Split-Path -Parent $folder) -Directory |
                Where-Object { $_.Name -match '^Parlox-(\d+(\.\d+){1,3})-win64(\.partial)?$' -and [version]$Matches[1] -lt [version]$Version })) {
        try {
            $exe = Join-Path $other.FullName 'Parlox.exe'
            if (Test-Path -LiteralPath $exe) { Remove-Item -LiteralPath $exe -Force }
            Remove-Item -LiteralPath $other.FullName -Recurse -Force
        }
        catch {
        }
    }
    'staged'
}

# Round 3, on each machine: the check, then the switch where it is needed.
# Start-Process waits for Parlox, a windowed program, and hands back its whole
# exit status; Parlox's standard output, its result line, goes to a file in
# the log's folder (only administrators can write there) and comes back from
# it. The log's lines of these runs are those with their process ids.
$switch = {
    param([string]$Version, [string]$Code, [bool]$CheckOnly, [int]$Wait, [int]$Tries)
    $ErrorActionPreference = 'Stop'
    # The newest Parlox staged at or above this release.
    $parlox = $null
    $newest = [version]$Version
    foreach ($folder in @(Get-ChildItem -LiteralPath (Join-Path $env:ProgramW6432 'Parlox') -Directory -ErrorAction SilentlyContinue)) {
        if ($folder.Name -match '^Parlox-(\d+(\.\d+){1,3})-win64$' -and [version]$Matches[1] -ge $newest) {
            $exe = Join-Path $folder.FullName 'Parlox.exe'
            if (Test-Path -LiteralPath $exe -PathType Leaf) {
                $parlox = $exe
                $newest = [version]$Matches[1]
            }
        }
    }
    if (-not $parlox) { throw "no Parlox $Version or newer is staged" }
    $logFolder = Join-Path $env:ProgramW6432 'Parlox\Logs'
    if (-not (Test-Path -LiteralPath $logFolder)) { New-Item -ItemType Directory -Path $logFolder | Out-Null }
    # Full control for Administrators (S-1-5-32-544) and SYSTEM (S-1-5-18)
    # alone, nothing inherited: no one else can read the log or hold it open
    # to stop a run. icacls works in Constrained Language Mode too.
    & (Join-Path $env:SystemRoot 'System32\icacls.exe') $logFolder /inheritance:r /grant:r '*S-1-5-32-544:(OI)(CI)F' '*S-1-5-18:(OI)(CI)F' | Out-Null
    if ($LASTEXITCODE -ne 0) { throw "the access list of $logFolder could not be set" }
    $log = Join-Path $logFolder 'parlox.log'
    $logSwitch = "`"/log:$log`""
    $waitSwitch = "/wait:$Wait"
    $output = Join-Path $logFolder "result-$PID.txt"

    $process = Start-Process -FilePath $parlox -ArgumentList '/check', $logSwitch, $Code -RedirectStandardOutput $output -Wait -PassThru
    $ids = @([string]$process.Id)
    $status = $process.ExitCode
    $result = @(Get-Content -LiteralPath $output -Encoding UTF8 -ErrorAction SilentlyContinue) | Select-Object -Last 1
    $switched = $false
    if (-not $CheckOnly -and ($status -eq 1 -or $status -eq 1618)) {
        for ($try = 1; $try -le $Tries; $try++) {
            $process = Start-Process -FilePath $parlox -ArgumentList $waitSwitch, $logSwitch, $Code -RedirectStandardOutput $output -Wait -PassThru
            $ids += [string]$process.Id
            $status = $process.ExitCode
            $result = @(Get-Content -LiteralPath $output -Encoding UTF8 -ErrorAction SilentlyContinue) | Select-Object -Last 1
            $switched = $true
            if ($status -ne 1618) { break }
        }
    }
    Remove-Item -LiteralPath $output -Force -ErrorAction SilentlyContinue
    $lines = @(Get-Content -LiteralPath $log -Encoding UTF8 -Tail 500 -ErrorAction SilentlyContinue |
            Where-Object { $ids -contains ($_ -split ' ', 4)[2] })
    [pscustomobject]@{ Status = $status; Result = [string]$result; Switched = $switched; Log = ($lines -join "`r`n") }
}

# Parlox's result line, as its README gives the expression that reads it.
$resultExpression = '^result: mode=(run|check|window|usage|none) code=(\S*) views=64:([^,\s]*),32:(\S*) change=(\d+) removed=(\d+) left=(\d+) status=(\d+) \((.*)\)$'
$results = @{}
# One row: the result line's fields where Parlox gave one (its meaning then
# the row's), else the status and meaning given here.
function Set-Result([string]$Computer, $Status, [string]$Meaning, $Switched, [string]$Log, [string]$Result) {
    $fields = @{ Mode = $null; Code = $null; Views = $null; Change = $null; Removed = $null; Left = $null }
    if ($Result -match $resultExpression) {
        $fields = @{
            Mode = $Matches[1]; Code = $Matches[2]; Views = "64:$($Matches[3]),32:$($Matches[4])"
            Change = [int]$Matches[5]; Removed = [int]$Matches[6]; Left = [int]$Matches[7]
        }
        $Meaning = $Matches[9]
    }
    $results[$Computer] = [pscustomobject]@{
        ComputerName = $Computer
        Mode         = $fields.Mode
        Code         = $fields.Code
        Views        = $fields.Views
        Change       = $fields.Change
        Removed      = $fields.Removed
        Left         = $fields.Left
        Status       = $Status
        Meaning      = $Meaning
        Switched     = $Switched
        Log          = $Log
    }
}
# The answers of one round by computer name (a lookup per machine, not a
# search through thousands of answers).
function Get-AnswerIndex([object[]]$Answers) {
    $index = @{}
    foreach ($answer in $Answers) {
        if (-not $index.ContainsKey($answer.PSComputerName)) { $index[$answer.PSComputerName] = $answer }
    }
    $index
}
# The first error of one round that names each computer, as its result's meaning.
function Get-ReasonIndex([object[]]$Errors) {
    $index = @{}
    foreach ($record in $Errors) {
        $computer = [string]$record.TargetObject
        if ($record.OriginInfo) { $computer = $record.OriginInfo.PSComputerName }
        if ($computer -and -not $index.ContainsKey($computer)) { $index[$computer] = [string]$record }
    }
    $index
}
function Get-Reason([hashtable]$Reasons, [string]$Computer) {
    if ($Reasons.ContainsKey($Computer)) { return $Reasons[$Computer] }
    'no answer'
}

$remoting = @{ ThrottleLimit = $ThrottleLimit; ErrorAction = 'SilentlyContinue'; ErrorVariable = 'remoteErrors' }
if ($Credential) { $remoting.Credential = $Credential }
$ComputerName = @($ComputerName | Sort-Object -Unique)

# Round 1.
$remoteErrors = @()
$answers = Get-AnswerIndex @(Invoke-Command -ComputerName $ComputerName -ScriptBlock $probe -ArgumentList $staging, $names, $Version @remoting)
$reasons = Get-ReasonIndex $remoteErrors
$toStage = @()
$toCheck = @()
foreach ($computer in $ComputerName) {
    $answer = $answers[$computer]
    if ($null -eq $answer) {
        Set-Result $computer $null "not reached: $(Get-Reason $reasons $computer)" $false ''
        continue
    }
    if (-not $answer.Views) {
        Set-Result $computer 1605 $meanings[1605] $false ''
        continue
    }
    $current = $true
    foreach ($file in $payload) {
        if ($answer.Hashes[$file.Name] -ne $file.Hash) { $current = $false }
    }
    if ($answer.Newer -or $current) {
        $toCheck += $computer
    }
    elseif ($CheckOnly) {
        Set-Result $computer $null 'not checked: Parlox is not staged there' $false ''
    }
    else {
        $toStage += $computer
    }
}

# Round 2.
if ($toStage.Count -gt 0) {
    $remoteErrors = @()
    $answers = Get-AnswerIndex @(Invoke-Command -ComputerName $toStage -ScriptBlock $stage -ArgumentList $staging, $payload, $Version @remoting)
    $reasons = Get-ReasonIndex $remoteErrors
    foreach ($computer in $toStage) {
        if ($answers.ContainsKey($computer)) {
            $toCheck += $computer
        }
        else {
            Set-Result $computer 1619 "$($meanings[1619]): $(Get-Reason $reasons $computer)" $false ''
        }
    }
}

# Round 3.
if ($toCheck.Count -gt 0) {
    $remoteErrors = @()
    $answers = Get-AnswerIndex @(Invoke-Command -ComputerName $toCheck -ScriptBlock $switch -ArgumentList $Version, $Code, $CheckOnly.IsPresent, $Wait, $Tries @remoting)
    $reasons = Get-ReasonIndex $remoteErrors
    foreach ($computer in $toCheck) {
        $answer = $answers[$computer]
        if ($null -eq $answer) {
            Set-Result $computer $null "failed: $(Get-Reason $reasons $computer)" $false ''
            continue
        }
        $meaning = $meanings[[int]$answer.Status]
        if ($null -eq $meaning) { $meaning = "failed: status $($answer.Status)" }
        if ($answer.Status -eq 0 -and -not $answer.Switched) { $meaning = 'nothing to do: a switch would change nothing' }
        Set-Result $computer $answer.Status $meaning $answer.Switched $answer.Log $answer.Result
    }
}

$rows = @(foreach ($computer in $ComputerName) { $results[$computer] })
if ($CsvPath) {
    $rows | Export-Csv -LiteralPath $CsvPath -NoTypeInformation -Encoding UTF8
}
$rows
