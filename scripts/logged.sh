# Sourced by the scripts of make: runs a step whose own output is long (a
# package installation, a build) with that output in a log file, so that
# the screen keeps a few lines a person reads; a step that fails shows the
# log's last lines there.

# logged LOG WHAT COMMAND...: runs COMMAND with its output added to LOG.
# On failure says "WHAT failed", shows the last 20 lines of LOG on
# standard error and returns COMMAND's status.
logged() {
  local log=$1 what=$2 status=0
  shift 2
  "$@" >>"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "$what failed (status $status); the last lines of $log:" >&2
  tail -n 20 "$log" | sed 's/^/   | /' >&2
  return "$status"
}
