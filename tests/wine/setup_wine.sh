#!/usr/bin/env bash
# The setup program under Wine, in a Wine prefix and a network of its own:
# it installs silently under Program Files with both Start-menu entries, its
# uninstall entry and three firewall rules; the installed console starts and
# listens; the uninstaller takes all of it away again.
#
#   setup_wine.sh WINE_RUN SETUP_EXE NETSH_RECORDER
#
# Wine's netsh has no firewall: a recorder (netsh_recorder.exe) stands in for
# it, so the test sees the exact rules added and deleted, not that a firewall
# holds them. Exit 0 when every step holds, 1 on the first that does not, 77
# when Wine or a network namespace is missing.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: setup_wine.sh WINE_RUN SETUP_EXE NETSH_RECORDER" >&2; exit 2; }
for t in wine wineserver ss unshare; do
  command -v "$t" >/dev/null 2>&1 || { echo "SKIP: missing $t"; exit 77; }
done
if [ -z "${QB_IN_NETNS:-}" ]; then
  unshare --net true 2>/dev/null || { echo "SKIP: no network namespace can be made here"; exit 77; }
  exec unshare --net env QB_IN_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

wine_run=$1 setup=$2 recorder=$3
work=$(mktemp -d /tmp/qb-setup-wine.XXXXXX)
export QB_WINEPREFIX=$work/prefix
step="setting up"
finish() {
  local rc=$?
  WINEPREFIX=$QB_WINEPREFIX wineserver -k 2>/dev/null || true
  if [ "$rc" -eq 0 ]; then rm -rf "$work"; else echo "FAILED at: $step. Work folder: $work" >&2; fi
  exit "$rc"
}
trap finish EXIT
check() { step=$1; echo "-- $step"; }
fail() { echo "FAIL: $step: $*" >&2; exit 1; }
wait_for() {  # SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ "$SECONDS" -ge "$end" ] && return 1; sleep 0.2; done
}

c=$QB_WINEPREFIX/drive_c
app="$c/Program Files/quizbuzzer"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/抢答器"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\quizbuzzer'
# The setup and what it installed run as on a machine: plain Wine, nothing of
# the build tree on their path.
wine_plain() {
  WINEPREFIX=$QB_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="netsh.exe=n;mscoree,mshtml=" wine "$@"
}
calls() { grep -c -- "$1" "$c/netsh-calls.txt" 2>/dev/null || true; }
rules_named() {  # VERB: each of the three rules once, with its protocol and port
  local verb=$1 r
  for r in "TCP 6767" "UDP 6767" "TCP 6768"; do
    [ "$(calls "firewall $verb rule name=\"quizbuzzer $r\"")" = 1 ] || return 1
  done
  if [ "$verb" = add ]; then
    for r in "protocol=TCP localport=6767" "protocol=UDP localport=6767" "protocol=TCP localport=6768"; do
      [ "$(calls "$r")" = 1 ] || return 1
    done
  fi
}

check "a fresh Wine prefix, netsh recording"
"$wine_run" --new-prefix >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -3 "$work/wineboot.log")"
cp "$recorder" "$c/windows/system32/netsh.exe"

check "silent install"
wine_plain "$setup" /S >"$work/setup.log" 2>&1 || fail "setup.exe exit $?"
WINEPREFIX=$QB_WINEPREFIX wineserver -w
for f in console.exe buzzer.exe Qt6Widgets.dll libstdc++-6.dll platforms/qwindows.dll ip.txt back.jpg \
         guide/index.html uninstall.exe; do
  [ -f "$app/$f" ] || fail "$f is not in Program Files\\quizbuzzer"
done
for f in 抢答器主持台.lnk 抢答器选手端.lnk 卸载抢答器.lnk; do
  [ -f "$menu/$f" ] || fail "no Start-menu entry $f: $(ls "$c/ProgramData/Microsoft/Windows/Start Menu/Programs" 2>&1)"
done
wine_plain reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' \
  || fail "no uninstall entry in the registry"
rules_named add || fail "firewall rules added: $(cat "$c/netsh-calls.txt" 2>&1)"

check "the installed console starts and listens on 6767 and 6768"
started=$(date +%s.%N)
(cd "$app" && wine_plain ./console.exe >"$work/console.log" 2>&1 &)
wait_for 60 sh -c 'ss -ltnH | grep -q ":6767 " && ss -ltnH | grep -q ":6768 "' \
  || fail "the installed console does not listen"
echo "installed console.exe listening after $(echo "$(date +%s.%N) - $started" | bc) s"
WINEPREFIX=$QB_WINEPREFIX wineserver -k
sleep 1

check "silent uninstall"
wine_plain "C:\\Program Files\\quizbuzzer\\uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "exit $?"
WINEPREFIX=$QB_WINEPREFIX wineserver -w
[ ! -e "$app" ] || fail "left behind: $(find "$app" | head -5)"
[ ! -e "$menu" ] || fail "Start-menu entries left: $(ls "$menu")"
if wine_plain reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry stays"; fi
rules_named delete || fail "firewall rules deleted: $(cat "$c/netsh-calls.txt")"
step=done
echo "setup under Wine: every step held"
