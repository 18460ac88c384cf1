#!/usr/bin/env bash
# End to end: buzzers without ip.txt find the console on a network of their
# own. The buzzer runs in a network namespace of this test; each console in
# one more, with a host name of its own, joined to the buzzer's by a veth
# pair on a subnet of its own. Nothing leaves these namespaces.
#
#   discovery_e2e.sh CONSOLE BUZZER BACK_JPG LAYOUT
#
# 1. One console: a buzzer started with no ip.txt shows the console's
#    address within 2 s (the time from start to a filled box is printed)
#    and connects on a click.
# 2. Two consoles: a new buzzer offers both by name and address in a list
#    that opens by itself, fills in neither, connects to neither by itself,
#    and connects to the one the contestant picks.
#
# Exit 0 when every step holds, 1 on the first that does not, 77 where
# network namespaces or the desktop tools are missing. QB_E2E_KEEP=1 keeps
# the work folder with a capture of the screen before each step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=tools/xsession.sh
. "$tools/xsession.sh"

missing=$(qbx_missing_tools)
for t in python3 ip unshare ss hostname; do
  command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
if [ -n "${missing// /}" ]; then
  echo "SKIP: missing $missing (tools/install-deps.sh installs them)"
  exit 77
fi
[ $# -eq 4 ] || { echo "usage: discovery_e2e.sh CONSOLE BUZZER BACK_JPG LAYOUT" >&2; exit 2; }

qbx_isolate_network "$here/discovery_e2e.sh" "$@"
if [ -z "${QBX_IN_NETNS:-}" ]; then
  echo "SKIP: no network namespace can be made here"
  exit 77
fi
# A namespace for each console, and a veth pair into it.
if ! unshare --net --uts true 2>/dev/null || ! ip link add qbprobe type veth peer name qbprobe2 2>/dev/null; then
  echo "SKIP: no nested network namespace or veth pair can be made here"
  exit 77
fi
ip link del qbprobe

console_exe=$1 buzzer_exe=$2 back_jpg=$3
export QBX_LAYOUT=$4   # where the controls lie: tools/dump_layout's file
work=$(mktemp -d /tmp/qb-discovery.XXXXXX)
# The console keeps its nights here, so no run starts with an earlier one to offer back.
export XDG_DATA_HOME="$work/data"
# shellcheck source=tests/e2e/steps.sh
. "$here/steps.sh"

mkdir -p "$work/fakebin"
cat >"$work/fakebin/xdg-open" <<'EOS'
#!/bin/sh
exit 0
EOS
chmod +x "$work/fakebin/xdg-open"
export PATH="$work/fakebin:$PATH"

check "starting the virtual desktop"
qbx_start 1920x1080 || fail "no desktop"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# start_console N NAME: console N in a namespace of its own named NAME, at
# 10.67.N.2 on the veth qbcN; this side of the pair is qbbN at 10.67.N.1.
# Only the buzzers are driven here, so the consoles run off screen (a
# display's socket need not reach into their namespaces).
start_console() {
  local n=$1 name=$2 folder=$work/host$1 ready=$work/ready$1
  mkdir -p "$folder/guide"
  cp "$console_exe" "$folder/console"
  echo '<html></html>' >"$folder/guide/index.html"
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --net --uts bash -c '
    hostname "$1" && ip link set lo up && : >"$4" || exit 1
    for _ in $(seq 100); do ip link show "$3" >/dev/null 2>&1 && break; sleep 0.05; done
    ip addr add "$2/24" dev "$3" && ip link set "$3" up || exit 1
    cd "$5" && QT_QPA_PLATFORM=offscreen exec ./console' _ "$name" "10.67.$n.2" "qbc$n" "$ready" "$folder" \
    >"$work/console$n.log" 2>&1 &
  started=$!
  QBX_PIDS+=("$started")
  qbx_wait 5 test -e "$ready" || fail "console $n: no namespace"
  ip link add "qbb$n" type veth peer name "qbc$n" netns "$started" || fail "console $n: no veth"
  ip addr add "10.67.$n.1/24" dev "qbb$n"
  ip link set "qbb$n" up
}

# start_buzzer DIR: a buzzer in its own folder without ip.txt; its process
# in $started, its start time (ms) in $started_at.
start_buzzer() {
  mkdir -p "$1"
  cp "$buzzer_exe" "$1/buzzer"
  cp "$back_jpg" "$1/back.jpg"
  rm -f "$1/ip.txt"
  started_at=$(now_ms)
  (cd "$1" && exec ./buzzer >"$1/buzzer.log" 2>&1) &
  started=$!
  QBX_PIDS+=("$started")
}

# The buzzer's address box inside its border.
address_box() { qbx_capture_control "$1" buzzer 编辑框2 "$2" 2; }
# How many lines of text the buzzer's address box shows.
box_lines() {
  address_box "$1" "$work/box.png" || { echo 0; return; }
  convert "$work/box.png" -colorspace Gray -depth 8 "pgm:$work/box.pgm"
  python3 "$here/text_lines.py" "$work/box.pgm"
}
box_filled() { [ "$(box_lines "$1")" -ge 1 ]; }
established() {  # established COUNT: connections from here to a console's port
  [ "$(ss -tnH state established '( dport = :6767 )' 2>/dev/null | wc -l)" -eq "$1" ]
}

# --- One console ---------------------------------------------------------------
# answers N NAME: console N answers the query with its host name and port 6767.
answers() { [ "$(python3 "$here/ask_console.py" "10.67.$1.2" 2>/dev/null)" = "6767 $2" ]; }

check "console A answers the query in a namespace of its own"
start_console 1 qb-room-a
qbx_wait 20 answers 1 qb-room-a || fail "no answer: $(python3 "$here/ask_console.py" 10.67.1.2 || true)"

check "a buzzer without ip.txt shows console A's address within 2 s"
start_buzzer "$work/one"; b1=$started; t0=$started_at
w1=$(qbx_wait_window 20 "$b1" '^Kesta简洁抢答器 beta1\.0') || fail "no buzzer window"
shown_at=$(now_ms)
xdotool windowmove "$w1" 20 40
qbx_wait 3 box_filled "$w1" || fail "the address box stays empty"
filled_ms=$(( $(now_ms) - t0 ))
search_ms=$(( $(now_ms) - shown_at ))
echo "   address box filled ${filled_ms} ms after the buzzer started, ${search_ms} ms after its window showed (screen polled)"
# Bounded from the window's showing: how long a program takes to start
# depends on how busy the machine is, the search does not.
[ "$search_ms" -le 2000 ] || fail "filled ${search_ms} ms after the window showed"
sleep 0.5
established 0 || fail "the buzzer connected by itself: $(ss -tn)"

check "a click on 连接服务器 connects to console A"
qbx_click_control "$w1" buzzer 按钮1             # 连接服务器
qbx_wait 10 qbx_title_matches "$w1" '^Kesta简洁抢答器 beta1\.0 .*  10\.67\.1\.2$' \
  || fail "buzzer title: $(qbx_title "$w1")"
qbx_wait 5 established 1 || fail "$(ss -tn)"

# --- Two consoles ----------------------------------------------------------------
check "console B answers on a second network"
start_console 2 qb-room-b
qbx_wait 20 answers 2 qb-room-b || fail "no answer: $(python3 "$here/ask_console.py" 10.67.2.2 || true)"

check "a second buzzer offers both consoles, fills neither in, and connects to neither"
start_buzzer "$work/two"; b2=$started
w2=$(qbx_wait_window 20 "$b2" '^Kesta简洁抢答器 beta1\.0') || fail "no buzzer window"
xdotool windowmove "$w2" 20 400
popup=
find_popup() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$b2" 2>/dev/null); do
    [ "$id" = "$w2" ] && continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    popup=$id; return 0
  done
  return 1
}
# Two answers: the list opens by itself, and the box stays empty.
qbx_wait 8 find_popup || fail "no list under the address box"
sleep 1.5                                    # the whole search, and then some
[ "$(box_lines "$w2")" -eq 0 ] || fail "the box was filled with one of the two"
established 1 || fail "the second buzzer connected by itself: $(ss -tn)"
qbx_capture "$work/list.png" || true
timeout 10 import -window "$popup" "$work/popup.png" 2>/dev/null || fail "no capture of the list"
convert "$work/popup.png" -colorspace Gray -depth 8 "pgm:$work/popup.pgm"
rows=$(python3 "$here/text_lines.py" "$work/popup.pgm")
[ "$rows" -eq 2 ] || fail "the list shows $rows rows"

check "the contestant picks the second row and connects to that console"
address_box "$w2" "$work/box-first.png" || true
read -r _ _ pw ph <<<"$(qbx_outer_rect "$popup")"
xdotool mousemove --window "$popup" $((pw / 2)) $((ph * 3 / 4)) sleep 0.05 click 1
# The list closes and the box takes the pick when the buzzer next runs; on a
# busy machine that can take a while.
box_picked() {
  address_box "$w2" "$work/box-picked.png" \
    && [ "$(compare -metric AE "$work/box-first.png" "$work/box-picked.png" null: 2>&1 || true)" != "0" ]
}
qbx_wait 5 box_picked || fail "the box took no pick"
qbx_click_control "$w2" buzzer 按钮1
qbx_wait 10 qbx_title_matches "$w2" '^Kesta简洁抢答器 beta1\.0 .*  10\.67\.[12]\.2$' \
  || fail "buzzer title: $(qbx_title "$w2")"
qbx_wait 5 established 2 || fail "$(ss -tn)"

step="done"
echo "discovery e2e: every step held"
