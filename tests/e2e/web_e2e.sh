#!/usr/bin/env bash
# End to end in real browsers: the console on a virtual desktop, Chromium
# (headless, driven by python3-selenium) as contestants' phones and laptops
# and as the room's big screen.
#
#   web_e2e.sh CONSOLE BUZZER BACK_JPG LAYOUT SCENARIO
#
# SCENARIO: join, bigscreen, phones or screenfit (tests/e2e/web_e2e.py says what each plays).
# Exit 0 when every step holds, 1 on the first that does not (the work
# folder with the captures and the programs' output is kept and named), 77
# when the desktop tools or the browser are missing.
# QB_WEB_SHOTS=DIR also copies the screenshots (phone.png, host-join.png,
# bigscreen.png) into DIR, say docs/guide.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=tools/xsession.sh
. "$tools/xsession.sh"

missing=$(qbx_missing_tools)
for t in chromium chromedriver ss; do
  command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
# Debian's own Python, where python3-selenium lives.
/usr/bin/python3 -c 'import selenium' 2>/dev/null || missing="$missing python3-selenium"
if [ -n "${missing// /}" ]; then
  echo "SKIP: missing $missing (tools/install-deps.sh installs them)"
  exit 77
fi
[ $# -eq 5 ] || { echo "usage: web_e2e.sh CONSOLE BUZZER BACK_JPG LAYOUT SCENARIO" >&2; exit 2; }

# The console listens on 6767 and 6768: a network of the run's own, with a
# LAN address for the join address and its QR code.
export QBX_SAMPLE_ADDRESS=${QBX_SAMPLE_ADDRESS:-192.168.1.20}
qbx_isolate_network "$here/web_e2e.sh" "$@"
if [ -z "${QBX_IN_NETNS:-}" ]; then
  echo "SKIP: no network namespace can be made here; the console's fixed ports could clash"
  exit 77
fi

scenario=$5
work=$(mktemp -d /tmp/qb-web-e2e.XXXXXX)
# shellcheck source=tests/e2e/steps.sh
. "$here/steps.sh"

mkdir -p "$work/host/guide" "$work/选手03" "$work/fakebin"
cp "$1" "$work/host/console"
echo '<html></html>' >"$work/host/guide/index.html"
cp "$2" "$work/选手03/buzzer"
cp "$3" "$work/选手03/back.jpg"
printf '127.0.0.1' >"$work/选手03/ip.txt"
# The console opens its big screen with xdg-open: record the request instead.
cat >"$work/fakebin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened.txt"
EOS
chmod +x "$work/fakebin/xdg-open"
export PATH="$work/fakebin:$PATH"
touch "$work/opened.txt"

check "starting the virtual desktop"
qbx_start 1920x1080 || fail "no desktop"

check "browsers: $scenario"
QB_WORK=$work QBX_LAYOUT=$4 /usr/bin/python3 "$here/web_e2e.py" "$scenario" \
  || fail "see above"
step="done"
