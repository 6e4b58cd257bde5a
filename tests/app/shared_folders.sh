#!/usr/bin/env bash
# Managed folders that are not the machine's own. Runs inside sandbox.sh
# (WINEPREFIX, HOME and DISPLAY of its own):
#   shared_folders.sh BIN drives   the all-users desktop redirected to a drive
#                                  letter whose type (HKLM\Software\Wine\Drives)
#                                  is network or removable: neither listed nor
#                                  written, and the log says so; as a fixed
#                                  drive it is relabelled as usual
#   shared_folders.sh BIN two-runs [ROUNDS]
#                                  two prefixes (two machines) whose all-users
#                                  desktop is one host folder: after a repair,
#                                  one switches to de and the other to en at
#                                  the same moment, round after round; Archive
#                                  Admin keeps a shortcut of each bitness at
#                                  every instant, and each run ends 0 or 1603
# BIN: Parlox.exe, its satellites, parlox-sample.exe, winstatus.exe.
set -uo pipefail
bin=${1:?usage: shared_folders.sh BIN drives|two-runs [ROUNDS]}
part=${2:?usage: shared_folders.sh BIN drives|two-runs [ROUNDS]}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"

work=$(dirname "$WINEPREFIX")
drive_c=$WINEPREFIX/drive_c
out=$WINEPREFIX/out.txt
# English file names and UTF-8 for the captions of every language.
export LANG=C.UTF-8
unset LC_ALL

cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$bin/winstatus.exe" "$bin/parlox-sample.exe" "$drive_c/"

wine_quiet() { timeout 120 wine "$@" >"$out" 2>&1; }
reg() { wine_quiet 'C:\windows\system32\reg.exe' "$@"; }
# The all-users desktop at FOLDER (a Windows path), as a redirection leaves it.
redirect_desktop() {
  reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Common Desktop' /t REG_EXPAND_SZ /d "$1" /f
}
# Wine reads the drives' types when its session starts: the server is
# started again (writing the registry out) for a type to take effect.
restart_server() { wineserver -k; wineserver -w; wineserver -p; }
# Parlox.exe ARGUMENTS: prints its whole exit status (Wine's own keeps 8 bits).
parlox() {
  wine_quiet 'C:\winstatus.exe' 'C:\Parlox.exe' "$@"
  tr -d '\r' <"$out" | sed -n 's/^exit status //p' | tail -n 1
}
# Every file of a host folder with its bytes' digest, its size and its last
# write: the same output means nothing was added, removed, renamed or written.
snapshot() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
log_text() { tr -d '\r' <"$drive_c/$1"; }

# --- a desktop on a drive that is not a local fixed one --------------------------
drives() {
  local share=$work/drive-n
  mkdir -p "$share/Desktop"
  ln -s "$share" "$WINEPREFIX/dosdevices/n:"
  redirect_desktop 'N:\Desktop'
  local type
  for type in network floppy cdrom fixed; do
    if [ "$type" = fixed ]; then
      reg delete 'HKLM\Software\Wine\Drives' /v n: /f
    else
      reg add 'HKLM\Software\Wine\Drives' /v n: /t REG_SZ /d "$type" /f
    fi
    restart_server
    rm -f "$drive_c/$type.log"
    wine_quiet 'C:\parlox-sample.exe' remove install || { report FAIL "$type: sample installation: $(cat "$out")"; continue; }
    expect_eq "$type: the sample's desktop is on N:" "$(find "$share/Desktop" -name 'Archive Admin*.lnk' | wc -l | tr -d ' ')" 2
    # A leftover an hour old, which a run that lists the folder removes.
    touch -d '-1 hour' "$share/Desktop/~parlox-4242-1.tmp"
    local before status
    before=$(snapshot "$share/Desktop")
    status=$(parlox de "/log:C:\\$type.log")
    expect_eq "$type: the run ends 0" "$status" 0
    if [ "$type" = fixed ]; then
      expect_eq "fixed: the desktop is relabelled" "$(find "$share/Desktop" -name 'Archivverwaltung*.lnk' | wc -l | tr -d ' ')" 2
      expect_eq "fixed: the old leftover is removed" "$(find "$share/Desktop" -name '~parlox-*' | wc -l | tr -d ' ')" 0
      continue
    fi
    expect_eq "$type: nothing on the desktop changed" "$(snapshot "$share/Desktop")" "$before"
    expect_eq "$type: the log says why" \
      "$(log_text "$type.log" | grep -c ' left alone: N:\\Desktop\\: not on a local fixed drive: neither listed nor changed$')" 1
    expect_eq "$type: no other line names the desktop" "$(log_text "$type.log" | grep -c 'N:\\Desktop')" 1
    expect_eq "$type: the Start menu is relabelled" \
      "$(log_text "$type.log" | grep -c ' renamed: C:\\ProgramData\\.*-> Archivverwaltung (64)\.lnk$')" 1
    expect_eq "$type: the check after it finds nothing to do" "$(parlox /check de "/log:C:\\$type-check.log")" 0
  done
}

# --- two machines, one desktop -----------------------------------------------------
# Archive Admin's shortcuts on the shared desktop, by bitness: English after a
# repair, German after the first switch.
names64=("Archive Admin (64).lnk" "Archivverwaltung (64).lnk")
names32=("Archive Admin.lnk" "Archivverwaltung.lnk")

two_runs() {
  local rounds=${1:-12}
  local shared=$work/shared-desktop
  mkdir -p "$shared/Desktop"
  ln -s "$shared" "$WINEPREFIX/dosdevices/s:"
  redirect_desktop 'S:\Desktop'
  restart_server
  # The start: switched to German, then repaired (English shortcuts beside).
  wine_quiet 'C:\parlox-sample.exe' install || { report FAIL "sample installation: $(cat "$out")"; return; }
  expect_eq "start: the switch to de" "$(parlox de)" 0
  wine_quiet 'C:\parlox-sample.exe' repair || { report FAIL "repair: $(cat "$out")"; return; }
  local name
  for name in "${names64[@]}" "${names32[@]}"; do
    [ -f "$shared/Desktop/$name" ] || report FAIL "start: $name is not on the shared desktop"
  done
  cp -a "$shared/Desktop" "$work/desktop-repaired"
  # The second machine: a copy of the first, its S: the same host folder.
  wineserver -k
  wineserver -w
  local second=$work/second-prefix
  cp -a "$WINEPREFIX" "$second"
  wineserver -p
  WINEPREFIX=$second wineserver -p

  local round bad_rounds=0 statuses=()
  for round in $(seq "$rounds"); do
    rm -rf "$shared/Desktop"
    cp -a "$work/desktop-repaired" "$shared/Desktop"
    # A watcher lists the desktop as often as it can while both runs go on.
    python3 - "$shared/Desktop" "$work/stop-watching" "$work/watch.txt" <<'EOF' &
import os, sys, time
folder, stop, report = sys.argv[1:4]
kinds = {"64-bit": ("Archive Admin (64).lnk", "Archivverwaltung (64).lnk"),
         "32-bit": ("Archive Admin.lnk", "Archivverwaltung.lnk")}
looks, missing = 0, []
while not os.path.exists(stop):
    names = set(os.listdir(folder))
    looks += 1
    for kind, wanted in kinds.items():
        if not names & set(wanted):
            missing.append(f"{kind} at look {looks}: {sorted(names)}")
with open(report, "w") as f:
    f.write(f"{looks} looks\n" + "".join(m + "\n" for m in missing[:5]))
    f.write(f"missing {len(missing)}\n")
EOF
    local watcher=$!
    rm -f "$work/stop-watching"
    sleep 0.2
    wine 'C:\winstatus.exe' 'C:\Parlox.exe' de '/log:C:\round.log' >"$work/first.txt" 2>&1 &
    local first=$!
    WINEPREFIX=$second wine 'C:\winstatus.exe' 'C:\Parlox.exe' en '/log:C:\round.log' >"$work/second.txt" 2>&1 &
    local other=$!
    wait "$first" "$other"
    touch "$work/stop-watching"
    wait "$watcher"
    local s1 s2 problems=""
    s1=$(tr -d '\r' <"$work/first.txt" | sed -n 's/^exit status //p' | tail -n 1)
    s2=$(tr -d '\r' <"$work/second.txt" | sed -n 's/^exit status //p' | tail -n 1)
    statuses+=("$s1/$s2")
    case "$s1" in 0 | 1603) ;; *) problems+=" de ended with '$s1';" ;; esac
    case "$s2" in 0 | 1603) ;; *) problems+=" en ended with '$s2';" ;; esac
    grep -q '^missing 0$' "$work/watch.txt" || problems+=" a bitness had no shortcut: $(head -n 2 "$work/watch.txt" | tail -n 1);"
    local present=0
    for name in "${names64[@]}"; do [ -f "$shared/Desktop/$name" ] && present=$((present + 1)); done
    [ "$present" -ge 1 ] || problems+=" no 64-bit shortcut left;"
    present=0
    for name in "${names32[@]}"; do [ -f "$shared/Desktop/$name" ] && present=$((present + 1)); done
    [ "$present" -ge 1 ] || problems+=" no 32-bit shortcut left;"
    if [ -n "$problems" ]; then
      bad_rounds=$((bad_rounds + 1))
      echo "round $round:$problems ($(head -n 1 "$work/watch.txt"); left: $(ls "$shared/Desktop" | tr '\n' '|'))"
    fi
  done
  echo "statuses (de/en) by round: ${statuses[*]}"
  expect_eq "two runs on one desktop: rounds where a shortcut went missing or a run ended otherwise" "$bad_rounds" 0
  WINEPREFIX=$second wineserver -k
  WINEPREFIX=$second wineserver -w
  rm -rf "$second"
}

case "$part" in
drives) drives ;;
two-runs) two_runs "${3:-12}" ;;
*) echo "unknown part $part" >&2; exit 2 ;;
esac
echo "shared folders ($part): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
