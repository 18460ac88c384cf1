#!/usr/bin/env bash
# End to end on Windows' side: console.exe under Wine, on a virtual desktop in
# a network of the run's own, joined by a Linux buzzer, a browser contestant
# (Chromium) and buzzer.exe under Wine, which finds the console by the UDP
# search. tests/wine/wine_e2e.py plays the quiz.
#
#   wine_e2e.sh WINE_RUN STAGE LINUX_BUZZER LAYOUT
#
# STAGE: the staged Windows folder (console.exe, buzzer.exe, DLLs, back.jpg).
# Exit 0 when every step holds, 1 on the first that does not (the work
# folder is kept and named), 77 when a tool, the Linux build or a network
# namespace is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=tools/xsession.sh
. "$tools/xsession.sh"

[ $# -eq 4 ] || { echo "usage: wine_e2e.sh WINE_RUN STAGE LINUX_BUZZER LAYOUT" >&2; exit 2; }
missing=$(qbx_missing_tools)
for t in chromium chromedriver ss wine wineserver; do
  command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
/usr/bin/python3 -c 'import selenium' 2>/dev/null || missing="$missing python3-selenium"
for f in "$3" "$4" "$2/console.exe"; do
  [ -e "$f" ] || missing="$missing $f"
done
if [ -n "${missing// /}" ]; then
  echo "SKIP: missing $missing (tools/install-deps.sh installs the tools; ./test.sh builds build/ first)"
  exit 77
fi

export QBX_SAMPLE_ADDRESS=${QBX_SAMPLE_ADDRESS:-192.168.1.20}
qbx_isolate_network "$here/wine_e2e.sh" "$@"
if [ -z "${QBX_IN_NETNS:-}" ]; then
  echo "SKIP: no network namespace can be made here; the console's fixed ports could clash"
  exit 77
fi

work=$(mktemp -d /tmp/qb-wine-e2e.XXXXXX)
# shellcheck source=tests/e2e/steps.sh
. "$here/../e2e/steps.sh"
# Wine's programs go with the run, whatever its end.
trap 'rc=$?; WINEPREFIX=$work/wineprefix wineserver -k 2>/dev/null; (exit $rc); qbe_finish' EXIT

# A Wine prefix of the run's own: its wineserver lives in this namespace.
export QB_WINEPREFIX=$work/wineprefix
check "a fresh Wine prefix"
"$1" --new-prefix >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -3 "$work/wineboot.log")"

mkdir -p "$work/host" "$work/选手02" "$work/fakebin"
cp -r "$2" "$work/host/quizbuzzer"
cp -r "$2" "$work/wbuzzer"
: >"$work/wbuzzer/ip.txt"                     # finds the console by the search
cp "$3" "$work/选手02/buzzer"
cp "$2/back.jpg" "$work/选手02/back.jpg"
printf '127.0.0.1' >"$work/选手02/ip.txt"
# The console opens its big screen in the default browser, which Wine hands
# to xdg-open: record the request instead.
cat >"$work/fakebin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened.txt"
EOS
chmod +x "$work/fakebin/xdg-open"
export PATH="$work/fakebin:$PATH"
touch "$work/opened.txt"

check "starting the virtual desktop"
qbx_start 1600x1000 || fail "no desktop"

check "the quiz"
QB_WORK=$work QBX_LAYOUT=$4 QB_WINE_RUN=$1 /usr/bin/python3 "$here/wine_e2e.py" || fail "see above"
step="done"
