# The tally of the shell-script tests, sourced by them: each check prints
# "ok - NAME" or "FAIL - NAME" and is counted in $passed and $failed.
passed=0
failed=0
report() { # report ok|FAIL NAME
  if [ "$1" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  echo "$1 - $2"
}
check() { # check NAME COMMAND...: the command's output shows on failure
  local name=$1; shift
  local output
  if output=$("$@" 2>&1); then report ok "$name"; else report FAIL "$name"; sed 's/^/    /' <<<"$output"; fi
}
expect_eq() { # expect_eq NAME ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then report ok "$1"; else report FAIL "$1: got \"$2\", expected \"$3\""; fi
}
