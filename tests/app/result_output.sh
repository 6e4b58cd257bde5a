#!/usr/bin/env bash
# The result line on standard output, as a detection script reads it: Wine's
# cmd.exe redirects Parlox.exe (a windowed program, with no console of its
# own) to a file, or Wine to a pipe, and the output holds the run's result line, in
# UTF-8 with a Windows line end, the same as the log's last line; a run whose
# log cannot be opened still gives its line there. A console gets nothing.
# Runs inside sandbox.sh:
#   result_output.sh BIN      BIN: Parlox.exe, its satellites, parlox-sample.exe
set -uo pipefail
bin=${1:?usage: result_output.sh BIN}
: "${WINEPREFIX:?run this inside sandbox.sh}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../support/checks.sh
. "$source_dir/tests/support/checks.sh"

drive_c=$WINEPREFIX/drive_c
out=$WINEPREFIX/out.txt
cp "$bin/Parlox.exe" "$bin"/Tonix_*.dll "$drive_c/"
# Each Wine program's output goes to a file: Wine's own services keep a pipe
# open after the program ends.
wine_quiet() { timeout 120 wine "$@" >"$out" 2>&1; }
wine_quiet "$bin/parlox-sample.exe" install || { report FAIL "sample installation: $(cat "$out")"; exit 1; }

# The expression README.md gives for the result line, anchored to the line's
# start as it says.
expression='result: mode=(run|check|window|usage|none) code=(\S*) views=64:([^,\s]*),32:(\S*) change=([0-9]+) removed=([0-9]+) left=([0-9]+) status=([0-9]+) \((.*)\)$'

# cmd.exe LINE: runs LINE in Wine's cmd.exe (a path without blanks or quotes,
# which its %ERRORLEVEL% needs) and prints the status cmd.exe read.
cmd() {
  wine_quiet 'C:\windows\system32\cmd.exe' /c "$1 & echo status %ERRORLEVEL%"
  tr -d '\r' <"$out" | sed -n 's/^status //p' | tail -n 1
}
# The fields of the result line in FILE (a Unix path), with the status
# and its meaning: "mode code views change status".
fields() {
  tr -d '\r' <"$1" | sed -E "s/^$expression/\1 \2 \3,\4 \5 \8/;t;s/.*/unreadable: &/"
}
# The log's last line without the time, computer and process.
last_event() { sed '1s/^\xEF\xBB\xBF//' "$1" | tail -n 1 | tr -d '\r' | cut -d' ' -f4-; }

rm -f "$drive_c/r.txt" "$drive_c/p.log"
status=$(cmd 'C:\Parlox.exe /check de /log:C:\p.log > C:\r.txt')
expect_eq "a check to a file: its status" "$status" 1
expect_eq "a check to a file: one line" "$(wc -l <"$drive_c/r.txt")" 1
expect_eq "a check to a file: the fields" "$(fields "$drive_c/r.txt")" "check de en,en $(sed -n 's/.* change=\([0-9]*\) .*/\1/p' "$drive_c/r.txt") 1"
expect_eq "a check to a file: a Windows line end" "$(tail -c 2 "$drive_c/r.txt" | od -An -c | tr -d ' ')" '\r\n'
expect_eq "a check to a file: no byte-order mark" "$(head -c 3 "$drive_c/r.txt" | od -An -tx1 | tr -d ' ')" \
  "$(printf 'res' | od -An -tx1 | tr -d ' ')"
expect_eq "a check to a file: the log's last line" "$(tr -d '\r' <"$drive_c/r.txt")" "$(last_event "$drive_c/p.log")"
expect_eq "a check to a file: more than nothing to change" "$(grep -c ' change=0 ' "$drive_c/r.txt")" 0

status=$(cmd 'C:\Parlox.exe de > C:\r.txt')
expect_eq "a switch to a file: its status" "$status" 0
expect_eq "a switch to a file: the fields" "$(fields "$drive_c/r.txt" | sed 's/ [0-9]* 0$/ N 0/')" "run de de,de N 0"

status=$(cmd 'C:\Parlox.exe /check de >> C:\r.txt')
expect_eq "a check appended: its status" "$status" 0
expect_eq "a check appended: two lines" "$(wc -l <"$drive_c/r.txt")" 2
expect_eq "a check appended: the second line" "$(tail -n 1 "$drive_c/r.txt" | tr -d '\r')" \
  "result: mode=check code=de views=64:de,32:de change=0 removed=0 left=0 status=0 (a run would change nothing)"

# A log that cannot be opened: standard output is the only account.
status=$(cmd 'C:\Parlox.exe fr /log:C:\missing\p.log > C:\r.txt')
expect_eq "a log that cannot be opened: its status" "$status" 1622
expect_eq "a log that cannot be opened: the fields" "$(fields "$drive_c/r.txt")" "run fr de,de 0 1622"

# A command line refused, through a pipe (Wine's own, from this shell: a
# pipe in Wine's cmd.exe gave findstr nothing here). head ends the read at the line.
line=$(timeout 120 wine 'C:\Parlox.exe' /chek de 2>/dev/null | head -n 1)
printf '%s\n' "$line" >"$WINEPREFIX/pipe.txt"
expect_eq "a pipe: the fields" "$(fields "$WINEPREFIX/pipe.txt")" "none de de,de 0 1639"
expect_eq "a pipe: a Windows line end" "$(printf '%s' "$line" | tail -c 1 | od -An -c | tr -d ' ')" '\r'

echo "result output: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
