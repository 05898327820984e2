#!/usr/bin/env bash
# Runs a command and checks its exit code and that its output (stdout and
# stderr together) holds a line matching each --line pattern and no line
# matching any --no-line pattern (extended regexes); with --no-cr, also that
# it holds no CR at all (the patterns are matched with CRs taken out).
# Each failure is one line "WHERE: expected X but got Y", WHERE the --where
# text (the test, and the table row it comes from where there is one).
#   expect-outcome.sh EXIT_CODE [--where TEXT] [--line REGEX]... [--no-line REGEX]...
#                     [--lines-from FILE]... [--no-cr] -- COMMAND...
set -uo pipefail

expected_code="$1"
shift
patterns=()
absent_patterns=()
no_cr=0
where="expect-outcome"
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --line) patterns+=("$2"); shift 2 ;;
    --no-line) absent_patterns+=("$2"); shift 2 ;;
    --no-cr) no_cr=1; shift ;;
    --where) where="$2"; shift 2 ;;
    --lines-from)
      while IFS= read -r pattern; do
        case "$pattern" in '' | '#'*) continue ;; esac
        patterns+=("$pattern")
      done <"$2"
      shift 2 ;;
    *) echo "expect-outcome.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = "--" ] || { echo "expect-outcome.sh: missing -- before the command" >&2; exit 2; }
shift

# Into a file, not a pipe: a process the command leaves behind (a Wine
# server it started) holding the output open cannot keep this waiting.
output_file="$(mktemp)"
trap 'rm -f "$output_file"' EXIT
"$@" >"$output_file" 2>&1 </dev/null
code=$?
output="$(cat "$output_file")"
failed=0
if [ "$no_cr" = 1 ] && [[ "$output" == *$'\r'* ]]; then
  echo "$where: expected no CR but got $(grep -c $'\r' <<<"$output") lines holding one"
  failed=1
fi
# Windows programs end their lines with CR LF.
output="${output//$'\r'/}"
if [ "$code" != "$expected_code" ]; then
  echo "$where: expected exit code $expected_code but got $code"
  failed=1
fi
for pattern in "${patterns[@]}"; do
  if ! grep -qE -- "$pattern" <<<"$output"; then
    echo "$where: expected a line matching $pattern but got none"
    failed=1
  fi
done
for pattern in "${absent_patterns[@]}"; do
  if grep -qE -- "$pattern" <<<"$output"; then
    echo "$where: expected no line matching $pattern but got: $(grep -m1 -E -- "$pattern" <<<"$output")"
    failed=1
  fi
done
if [ ${#patterns[@]} -eq 0 ] && [ ${#absent_patterns[@]} -eq 0 ]; then
  echo "expect-outcome.sh: no pattern to check" >&2
  exit 2
fi
if [ "$failed" != 0 ]; then
  # What the command reported as wrong first, so the reader sees the cause
  # beside the expectation it broke.
  first_error="$(grep -m1 -E -- '(^error: |^fuzz: .*: expected | but got )' <<<"$output")"
  [ -n "$first_error" ] && echo "$where: the output's first failure: $first_error"
  echo "--- output of: $*"
  echo "$output"
fi
exit "$failed"
