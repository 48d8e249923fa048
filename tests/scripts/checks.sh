# What the walk tests share, sourced after their own set-up: a scratch
# folder removed on exit, a failure count that lets every check run, and
# the last line that turns the count into the test's status.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# finish NAME: status 1 after any failure, else NAME's success line.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
  fi
  echo "$1: all checks passed"
}
