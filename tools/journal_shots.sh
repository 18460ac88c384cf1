#!/usr/bin/env bash
# Makes the pictures of the night's journal: docs/guide/restore.png (the
# question at start, over a night a crash left) and docs/guide/buzzes-csv.png
# (the buzz export, fetched from the console, opened as a table), and the big
# screen on the console's own machine with its export links at projector and
# laptop sizes and the console over a data folder it cannot write
# (build/journal-shots/). Runs build/bin/console on a virtual
# screen in a network namespace of its own.
#
#   tools/journal_shots.sh [BIN_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bin=${1:-$root/build/bin}
# shellcheck source=tools/xsession.sh
source "$here/xsession.sh"
qbx_isolate_network "$here/journal_shots.sh" "$@"

out=$root/docs/guide
extra=$root/build/journal-shots
mkdir -p "$extra"
work=$(mktemp -d /tmp/qb-journal-shots.XXXXXX)
cleanup() { qbx_stop; rm -rf "$work"; }
trap cleanup EXIT

export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME/quizbuzzer" "$work/fakebin"
/usr/bin/python3 "$here/journal_sample.py" "$XDG_DATA_HOME/quizbuzzer"
printf '#!/bin/sh\nexit 0\n' >"$work/fakebin/xdg-open"
chmod +x "$work/fakebin/xdg-open"
export PATH="$work/fakebin:$PATH"
cp "$bin/console" "$work/"

qbx_start 1280x800
(cd "$work" && exec ./console) &
console=$!
QBX_PIDS+=("$console")
box=$(qbx_wait_window 20 "$console" '^提示$') || { echo "no question at start" >&2; exit 1; }
sleep 1
qbx_capture_window "$box" "$out/restore.png" 12
qbx_key "$box" Return   # Yes
qbx_wait_window 20 "$console" '主持人控制台' >/dev/null || { echo "no console window" >&2; exit 1; }
qbx_wait 10 curl -sf -o "$work/buzzes.csv" http://127.0.0.1:6768/export/buzzes.csv
curl -sf -o "$work/scores.csv" http://127.0.0.1:6768/export/scores.csv
cp "$work/buzzes.csv" "$work/scores.csv" "$extra/"
cwin=$(qbx_window "$console" '主持人控制台')
qbx_capture_window "$cwin" "$extra/console-restored.png" 0

/usr/bin/python3 - "$work" "$out" "$extra" <<'PY'
import csv, html, sys
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait
work, out, extra = sys.argv[1:4]

def table(name):
    with open(f"{work}/{name}", encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    cols = "".join(f"<th>{chr(65 + i)}</th>" for i in range(len(rows[0])))
    body = "".join(f"<tr><th>{n}</th>" + "".join(f"<td>{html.escape(c)}</td>" for c in r) + "</tr>"
                   for n, r in enumerate(rows, 1))
    page = f"{work}/{name}.html"
    with open(page, "w", encoding="utf-8") as f:
        f.write("<!doctype html><meta charset=utf-8><style>body{margin:0;font:14px 'WenQuanYi Micro Hei',sans-serif}"
                "table{border-collapse:collapse}td,th{border:1px solid #c8ccd0;padding:3px 8px;white-space:nowrap}"
                "th{background:#eef0f2;font-weight:normal;color:#444}tr:nth-child(2) td{font-weight:bold}"
                f"</style><table><tr><th></th>{cols}</tr>{body}</table>")
    return page

options = webdriver.ChromeOptions()
for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars"):
    options.add_argument(a)
d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    for name, png, size in (("buzzes.csv", f"{out}/buzzes-csv.png", (820, 760)),
                            ("scores.csv", f"{extra}/scores-csv.png", (460, 260))):
        d.set_window_size(*size)
        d.get("file://" + table(name))
        d.find_element("tag name", "table").screenshot(png)
    for w, h in ((1920, 1080), (1280, 720)):
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": False})
        d.get("http://127.0.0.1:6768/host")
        WebDriverWait(d, 10).until(lambda d: d.execute_script(
            "return !document.getElementById('exports').hidden"))
        d.save_screenshot(f"{extra}/bigscreen-local-{w}x{h}.png")
finally:
    d.quit()
PY
# A data folder that cannot be made: the quiz goes on, the log and the footer say so.
kill "$console"
qbx_wait 10 qbx_gone "$console"
printf 'a file where the folder goes' >"$work/not-a-folder"
(cd "$work" && XDG_DATA_HOME="$work/not-a-folder" exec ./console) &
console=$!
QBX_PIDS+=("$console")
cwin=$(qbx_wait_window 20 "$console" '主持人控制台') || { echo "no console window" >&2; exit 1; }
sleep 1
qbx_capture_window "$cwin" "$extra/console-unwritable.png" 0

echo "journal_shots: $out/restore.png $out/buzzes-csv.png $extra/"
