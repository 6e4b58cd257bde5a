<#
.SYNOPSIS
Switches TessaroCAD's language with Parlox on many machines over PowerShell
remoting, and reports each machine's status and log.

.DESCRIPTION
For each computer: opens a session, copies the Parlox folder (from the
release zip) into C:\ProgramData\Parlox on that machine, then runs Parlox
there with its log in C:\ProgramData\Parlox\parlox.log. The runs go in
parallel. The folder is copied through the session because a remote session
cannot reach a file share with your credentials (the second hop).

A machine is left alone (Ran = False, Status = 0) when every registry view
that holds TessaroCAD's key already holds the code, and at least one does;
-Force runs Parlox all the same.

Output: one object per computer with ComputerName, Status (Parlox's exit
status; empty when Parlox did not run to its end), Ran, Result (what the
status means, or the error) and Log (the log's last block after a run).

Run it in Windows PowerShell 5.1 (or PowerShell 7) with an account that is
an administrator on the target machines.

.EXAMPLE
.\Invoke-Parlox.ps1 -ComputerName PC-0042, PC-0043 -Code de -Source D:\Deploy\Parlox-1.0.0.11-win64 | Format-List

.EXAMPLE
$machines = Get-Content .\machines.txt
.\Invoke-Parlox.ps1 -ComputerName $machines -Code de -Source D:\Deploy\Parlox-1.0.0.11-win64 |
    Export-Csv .\parlox-results.csv -NoTypeInformation -Encoding UTF8
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [string[]]$ComputerName,

    [Parameter(Mandatory = $true)]
    [ValidateSet('en', 'de', 'fr', 'it', 'es', 'pt', 'ja', 'pl', 'cs', 'hu', 'ko', 'cn', 'tw')]
    [string]$Code,

    # The folder unzipped from the release zip: Parlox.exe and its 13 Tonix_XX.dll.
    [Parameter(Mandatory = $true)]
    [string]$Source,

    [System.Management.Automation.PSCredential]$Credential,

    [switch]$Force
)

$ErrorActionPreference = 'Stop'
$Code = $Code.ToLowerInvariant()
if (-not (Test-Path -LiteralPath (Join-Path $Source 'Parlox.exe'))) {
    throw "No Parlox.exe in $Source"
}
$remoteBase = 'C:\ProgramData\Parlox'
$remoteFolder = Join-Path $remoteBase (Split-Path -Leaf (Resolve-Path -LiteralPath $Source).Path)
$remoteLog = Join-Path $remoteBase 'parlox.log'

$meanings = @{
    0 = 'done: stored in every registry view that holds the key'
    1 = 'failed: TessaroCAD not installed, a registry view refused the write, or another Parlox run did not finish in time (see Log)'
    2 = 'failed: not one of the 13 codes, nothing changed'
}

# Runs on each machine.
$runParlox = {
    param([string]$Code, [string]$Folder, [string]$Log, [bool]$Force)
    # Any failure ends the block and comes back as this machine's error.
    $ErrorActionPreference = 'Stop'

    $holding = 0
    $matching = 0
    foreach ($view in [Microsoft.Win32.RegistryView]::Registry64, [Microsoft.Win32.RegistryView]::Registry32) {
        $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey([Microsoft.Win32.RegistryHive]::LocalMachine, $view)
        $key = $base.OpenSubKey('Software\Tessaro')
        if ($null -ne $key) {
            $holding++
            $value = $key.GetValue('LANGCODE')
            if ($value -is [string] -and $value -ceq $Code) { $matching++ }
            $key.Dispose()
        }
        $base.Dispose()
    }
    if (-not $Force -and $holding -gt 0 -and $matching -eq $holding) {
        return [pscustomobject]@{ Status = 0; Ran = $false; Log = '' }
    }

    # Parlox is a windowed program: Start-Process -Wait waits for it to end and
    # hands back its exit status. Parlox writes its log only into a folder that
    # exists.
    New-Item -ItemType Directory -Path (Split-Path -Parent $Log) -Force | Out-Null
    $process = Start-Process -FilePath (Join-Path $Folder 'Parlox.exe') `
        -ArgumentList "`"/log:$Log`" $Code" -Wait -PassThru
    $status = $process.ExitCode

    # The log's last block: its header line (not indented) and the indented
    # lines after it.
    $block = @()
    if (Test-Path -LiteralPath $Log) {
        foreach ($line in Get-Content -LiteralPath $Log -Encoding UTF8) {
            if ($line -notlike ' *') { $block = @() }
            $block += $line
        }
    }
    [pscustomobject]@{ Status = $status; Ran = $true; Log = ($block -join [Environment]::NewLine) }
}

$sessions = @()
foreach ($computer in $ComputerName) {
    $session = $null
    try {
        $sessionOptions = @{ ComputerName = $computer }
        if ($Credential) { $sessionOptions.Credential = $Credential }
        $session = New-PSSession @sessionOptions
        Invoke-Command -Session $session -ScriptBlock {
            New-Item -ItemType Directory -Path $using:remoteFolder -Force | Out-Null
        }
        Copy-Item -Path (Join-Path $Source '*') -Destination $remoteFolder -ToSession $session -Recurse -Force
        $sessions += $session
    }
    catch {
        [pscustomobject]@{ ComputerName = $computer; Status = $null; Ran = $false; Result = "not reached: $_"; Log = '' }
        if ($session) { Remove-PSSession $session }
    }
}

if ($sessions.Count -gt 0) {
    $answers = @(Invoke-Command -Session $sessions -ScriptBlock $runParlox `
            -ArgumentList $Code, $remoteFolder, $remoteLog, $Force.IsPresent `
            -ErrorAction SilentlyContinue -ErrorVariable runErrors)
    foreach ($session in $sessions) {
        $computer = $session.ComputerName
        $answer = $answers | Where-Object { $_.PSComputerName -eq $computer } | Select-Object -First 1
        if ($null -ne $answer) {
            $result = $meanings[[int]$answer.Status]
            if (-not $answer.Ran) { $result = 'already set: Parlox not run' }
            elseif ($null -eq $result) { $result = "failed: Parlox ended with status $($answer.Status)" }
            [pscustomobject]@{ ComputerName = $computer; Status = $answer.Status; Ran = $answer.Ran; Result = $result; Log = $answer.Log }
        }
        else {
            $reason = $runErrors | Where-Object { $_.OriginInfo.PSComputerName -eq $computer } | Select-Object -First 1
            if (-not $reason) { $reason = 'no answer from the session' }
            [pscustomobject]@{ ComputerName = $computer; Status = $null; Ran = $false; Result = "failed: $reason"; Log = '' }
        }
    }
    Remove-PSSession $sessions
}
