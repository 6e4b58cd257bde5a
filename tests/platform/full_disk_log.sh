#!/usr/bin/env bash
# A log on a full disk (a small tmpfs mapped as drive L:): no line is torn,
# the run still does its whole job and ends with 1603 for its incomplete log,
# and the next run, once there is room, starts on a line of its own even
# after a fragment that an older program left. Then the clean-up of ten
# plain copies after a repair, with the disk full part of the way: no copy
# is removed without its whole "removing:" line in the log, none after a
# line failed, the run ends with 1603, and a run with room finishes the job.
# Needs root for the mount.
# Runs inside sandbox.sh (WINEPREFIX, HOME and DISPLAY of its own):
#   full_disk_log.sh BIN      BIN: Parlox.exe, its satellites, parlox-sample.exe, winstatus.exe
set -uo pipefail
bin=${1:?usage: full_disk_log.sh BIN}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"

drive_c=$WINEPREFIX/drive_c
out=$WINEPREFIX/out.txt
disk=$WINEPREFIX/full-disk
log=$disk/parlox.log
mkdir -p "$disk"
if ! mount -t tmpfs -o size=64k tmpfs "$disk"; then
  report FAIL "a 64 KB tmpfs cannot be mounted (root needed)"
  exit 1
fi
finish() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  umount "$disk" 2>/dev/null || umount -l "$disk"
}
trap finish EXIT
ln -s "$disk" "$WINEPREFIX/dosdevices/l:"
cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$bin/winstatus.exe" "$drive_c/"

# Each Wine program's output goes to a file: Wine's own services keep a pipe
# open after the program ends.
wine_quiet() { timeout 120 wine "$@" >"$out" 2>&1; }
# Parlox.exe ARGUMENTS: prints its whole exit status.
parlox() {
  wine_quiet 'C:\winstatus.exe' 'C:\Parlox.exe' "$@"
  tr -d '\r' <"$out" | sed -n 's/^exit status //p' | tail -n 1
}
# The log's lines after its first N bytes, one per line, CR kept off.
lines_after() { tail -c +"$(($1 + 1))" "$log" | tr -d '\r'; }
# Lines that are not whole log lines: "TIME COMPUTER PROCESS TEXT".
torn() { lines_after "$1" | grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}[+-][0-9]{2}:[0-9]{2} [^ ]+ [0-9]+ .'; }

wine_quiet "$bin/parlox-sample.exe" install || { report FAIL "sample installation: $(cat "$out")"; exit 1; }

# --- a full disk ----------------------------------------------------------------
# Earlier runs' whole lines fill most of the log's first page; the rest of
# the disk is taken, which leaves room for a few lines and then a write
# that falls short.
for i in $(seq 36); do
  printf '2026-01-01T00:00:00.000+00:00 ELSEWHERE 1 earlier run, line %02d, padded to a hundred bytes ........\r\n' "$i"
done >"$log"
before=$(stat -c %s "$log")
dd if=/dev/zero of="$disk/filler" bs=4096 >/dev/null 2>&1
expect_eq "full disk: no room left" "$(df -B1 --output=avail "$disk" | tail -n 1 | tr -d ' ')" 0

status=$(parlox de '/log:L:\parlox.log')
expect_eq "full disk: the run ends with 1603" "$status" 1603
expect_eq "full disk: the earlier lines are as they were" \
  "$(head -c "$before" "$log" | md5sum)" "$(for i in $(seq 36); do
    printf '2026-01-01T00:00:00.000+00:00 ELSEWHERE 1 earlier run, line %02d, padded to a hundred bytes ........\r\n' "$i"
  done | md5sum)"
expect_eq "full disk: the first lines went in" "$(lines_after "$before" | grep -cE ' Parlox [0-9.]+ started( \(in a log file .*\))?: ')" 1
expect_eq "full disk: no torn line" "$(torn "$before")" 0
expect_eq "full disk: the log ends with a line end" "$(tail -c 2 "$log" | od -An -c | tr -d ' ')" '\r\n'
expect_eq "full disk: no status line" "$(lines_after "$before" | grep -c ' result: ')" 0

# --- room again, after a fragment ------------------------------------------------
rm "$disk/filler"
printf '2026-01-01T00:00:01.000+00:00 ELSEWHERE 2 a line an older program cut sh' >>"$log"
fragment_end=$(stat -c %s "$log")
status=$(parlox /check de '/log:L:\parlox.log')
expect_eq "room again: the check finds the change whole (0)" "$status" 0
expect_eq "room again: the fragment stays on its own line" \
  "$(tail -c +"$((before + 1))" "$log" | tr -d '\r' | grep -c 'an older program cut sh$')" 1
expect_eq "room again: a line end follows the fragment" "$(tail -c +"$((fragment_end + 1))" "$log" | head -c 2 | od -An -c | tr -d ' ')" '\r\n'
expect_eq "room again: the new lines are whole" "$(torn "$((fragment_end + 2))")" 0
expect_eq "room again: the first new line starts the run" \
  "$(lines_after "$((fragment_end + 2))" | head -n 1 | grep -cE ' Parlox [0-9.]+ started( \(in a log file .*\))?: ')" 1
expect_eq "room again: the last line is the status" \
  "$(lines_after "$fragment_end" | tail -n 1 | cut -d' ' -f4- | sed 's/ views=.* status=/ status=/')" \
  "result: mode=check code=de status=0 (a run would change nothing)"

# --- a clean-up of ten copies, the disk full part of the way ---------------------
# A repair after the switch puts back the ten English shortcuts, each a plain
# copy of a German one that the next run removes.
managed() {
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Veltrano" "$drive_c/users/Public/Desktop" \
    -type f | sort
}
managed >"$WINEPREFIX/before-repair.txt"
wine_quiet "$bin/parlox-sample.exe" repair || { report FAIL "repair: $(cat "$out")"; exit 1; }
managed >"$WINEPREFIX/after-repair.txt"
comm -13 "$WINEPREFIX/before-repair.txt" "$WINEPREFIX/after-repair.txt" >"$WINEPREFIX/copies.txt"
expect_eq "clean-up: the repair put back ten copies" "$(wc -l <"$WINEPREFIX/copies.txt")" 10

# The room for the run's lines up to about its third removal: a check's
# lines up to the end of its fifth "would remove:" line are about as long
# (each removal takes a "removing:" and a "removed:" line).
wine_quiet 'C:\winstatus.exe' 'C:\Parlox.exe' /check de '/log:C:\measure.log'
room=$(tail -c +4 "$drive_c/measure.log" | grep -b -a ' would remove: ' | sed -n 5p | cut -d: -f1)
room=$((room + $(tail -c +4 "$drive_c/measure.log" | grep -a ' would remove: ' | sed -n 5p | wc -c)))
# The log ends that far before the end of its last page, the rest of the
# disk taken: a whole line of earlier padding fills it to there.
size=$(stat -c %s "$log")
end=$(( (size + room + 100 + 4095) / 4096 * 4096 ))
pad=$((end - room - size))
prefix='2026-01-01T00:00:03.000+00:00 ELSEWHERE 3 padding '
printf '%s%s\r\n' "$prefix" "$(head -c $((pad - ${#prefix} - 2)) /dev/zero | tr '\0' '.')" >>"$log"
expect_eq "clean-up: the log ends $room bytes before its page's end" "$(( $(stat -c %s "$log") % 4096 ))" "$(( (4096 - room % 4096) % 4096 ))"
before=$(stat -c %s "$log")
dd if=/dev/zero of="$disk/filler" bs=4096 >/dev/null 2>&1

status=$(parlox de '/log:L:\parlox.log')
expect_eq "clean-up on a full disk: the run ends with 1603" "$status" 1603
expect_eq "clean-up on a full disk: no torn line" "$(torn "$before")" 0
# C:\...\x.lnk as the host names it.
host_path() { printf '%s/%s\n' "$drive_c" "$(printf '%s' "${1#C:\\}" | tr '\\' '/')"; }
lines_after "$before" | sed -n 's/^[^ ]* [^ ]* [0-9]* removing: \(.*\.lnk\): a plain copy of .*, and otherwise the same bytes as .*$/\1/p' |
  while IFS= read -r path; do host_path "$path"; done | sort >"$WINEPREFIX/recorded.txt"
lines_after "$before" | sed -n 's/^[^ ]* [^ ]* [0-9]* removed: \(.*\.lnk\): a plain copy of .*$/\1/p' |
  while IFS= read -r path; do host_path "$path"; done | sort >"$WINEPREFIX/told-removed.txt"
while IFS= read -r copy; do [ -e "$copy" ] || echo "$copy"; done <"$WINEPREFIX/copies.txt" | sort >"$WINEPREFIX/gone.txt"
gone=$(wc -l <"$WINEPREFIX/gone.txt")
echo "clean-up on a full disk: $gone of 10 copies removed, $(wc -l <"$WINEPREFIX/recorded.txt") \"removing:\" lines"
expect_eq "clean-up on a full disk: every copy gone has its whole \"removing:\" line" \
  "$(comm -23 "$WINEPREFIX/gone.txt" "$WINEPREFIX/recorded.txt")" ""
expect_eq "clean-up on a full disk: every \"removed:\" line follows its \"removing:\" line" \
  "$(comm -23 "$WINEPREFIX/told-removed.txt" "$WINEPREFIX/recorded.txt")" ""
expect_eq "clean-up on a full disk: a \"removing:\" line of a copy that stays is the last one written" \
  "$(comm -13 "$WINEPREFIX/gone.txt" "$WINEPREFIX/recorded.txt" | wc -l | tr -d ' ')" 0
check "clean-up on a full disk: the disk filled part of the way (some copies removed, some not)" \
  test "$gone" -ge 1 -a "$gone" -le 9
status=$(parlox /check de)
expect_eq "clean-up on a full disk: the check after it finds the copies that stay (1)" "$status" 1

rm "$disk/filler"
status=$(parlox de '/log:L:\parlox.log')
expect_eq "clean-up with room: the run ends with 0" "$status" 0
expect_eq "clean-up with room: every copy is gone" \
  "$(while IFS= read -r copy; do [ -e "$copy" ] && echo "$copy"; done <"$WINEPREFIX/copies.txt")" ""
status=$(parlox /check de)
expect_eq "clean-up with room: the check after it finds nothing to change (0)" "$status" 0

echo "full disk log: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
