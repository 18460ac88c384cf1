# The steps of an end-to-end run, shared by the scripts in this folder.
# Sourced after tools/xsession.sh, with $work set to the run's work folder.
#
# check NAME announces a step and keeps a capture of the screen as the step
# before left it; fail MESSAGE ends the run in the current step. On the way
# out the screen is captured once more on a failure, the desktop is stopped,
# and the work folder is removed after a run that held (QB_E2E_KEEP=1 keeps
# it, and a failed run always does).

step="setting up"
shots=0

qbe_finish() {
  local rc=$?
  if [ "$rc" -ne 0 ]; then
    [ -n "${DISPLAY:-}" ] && qbx_capture "$work/failure.png"
    echo "FAILED at: $step (exit $rc). Work folder with captures: $work" >&2
  fi
  qbx_stop
  if [ "$rc" -eq 0 ] && [ -z "${QB_E2E_KEEP:-}" ]; then rm -rf "$work"; fi
  [ -n "${QB_E2E_KEEP:-}" ] && echo "Work folder kept: $work"
  exit "$rc"
}
trap qbe_finish EXIT
trap 'exit 130' INT TERM

fail() { echo "FAIL: $step: $*" >&2; exit 1; }

check() {
  [ -n "${DISPLAY:-}" ] && qbx_capture "$work/$(printf %02d $shots).png"
  shots=$((shots + 1))
  step=$1
  echo "-- $step"
}
