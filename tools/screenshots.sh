#!/usr/bin/env bash
# Makes the pictures of the host's guide: docs/guide/console.png,
# docs/guide/buzzer.png and docs/guide/buzzer-two-consoles.png, and copies the
# programs' icons beside them.
#
#   tools/screenshots.sh [BIN_DIR]      BIN_DIR defaults to build/bin
#
# Starts a virtual screen with openbox, runs the console and one buzzer from
# BIN_DIR, connects the buzzer by clicking 连接服务器, plays one question
# (下一轮, the buzzer presses Enter, the host closes 请注意!! and scores the
# winner) and captures both windows. Then, as root, it starts two consoles
# (room-a, room-b) in network namespaces of their own on one bridge and a
# buzzer without ip.txt, and captures the buzzer offering both. Needs what
# tools/install-deps.sh installs (Xvfb, openbox, xdotool, imagemagick). Runs
# in a network namespace of its own where it can, so a console already
# running here does not get in the way.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=tools/xsession.sh
. "$here/xsession.sh"
# The console's footer shows its LAN address: the guide's example one.
export QBX_SAMPLE_ADDRESS=192.168.1.20
qbx_isolate_network "$here/screenshots.sh" "$@"
# The console's footer names the folder of its guide and the machine's name.
# The pictures show the folder the package installs to, /usr/lib/quizbuzzer,
# not a temporary one, and a sample host name: a mount namespace of its own
# lays a scratch layer over /usr/lib for the programs, and a host-name
# namespace names the machine room-a. Nothing of it outlives the script.
if [ -z "${QB_SHOT_MOUNTS:-}" ] && [ "$(id -u)" -eq 0 ] \
   && unshare --mount --uts --propagation private true 2>/dev/null; then
  exec unshare --mount --uts --propagation private env QB_SHOT_MOUNTS=1 bash "$here/screenshots.sh" "$@"
fi

bin=$(cd "${1:-$root/build/bin}" && pwd)
out=$root/docs/guide
for f in "$bin/console" "$bin/buzzer" "$bin/back.jpg" "$(dirname "$bin")/layout.txt"; do
  [ -e "$f" ] || { echo "screenshots: $f is missing: build first" >&2; exit 1; }
done
# Where the controls lie, from the forms' own tables (tools/dump_layout).
QBX_LAYOUT=$(dirname "$bin")/layout.txt
export QBX_LAYOUT
missing=$(qbx_missing_tools)
[ -z "$missing" ] || { echo "screenshots: missing $missing (tools/install-deps.sh installs them)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/qb-shots.XXXXXX)
if [ -n "${QB_SHOT_MOUNTS:-}" ] && hostname room-a \
   && mount -t tmpfs tmpfs "$scratch" && mkdir -p "$scratch/upper" "$scratch/work" \
   && mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$scratch/upper,workdir=$scratch/work" /usr/lib \
      2>/dev/null; then
  work=/usr/lib/quizbuzzer      # gone with the namespace
else
  echo "screenshots: no mount namespace here; the footer will show a temporary folder" >&2
  work=$(mktemp -d /tmp/quizbuzzer.XXXXXX)
fi
mkdir -p "$work"
cleanup() { qbx_stop; rm -rf "$work"; umount /usr/lib "$scratch" 2>/dev/null || true; rmdir "$scratch" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# The programs in folders of their own, as on the machines of a quiz. The
# opener of the guide does nothing here: no browser on the pictures.
mkdir -p "$work/guide" "$work/contestant" "$work/fakebin"
cp "$bin/console" "$work/"
cp "$bin/buzzer" "$bin/back.jpg" "$work/contestant/"
printf '127.0.0.1' >"$work/contestant/ip.txt"
printf '#!/bin/sh\nexit 0\n' >"$work/fakebin/xdg-open"
chmod +x "$work/fakebin/xdg-open"
export PATH="$work/fakebin:$PATH"
# No night of this machine is offered back on the pictures.
export XDG_DATA_HOME="$work/data"

qbx_start 1920x1080

(cd "$work" && exec ./console) &
console=$!
QBX_PIDS+=("$console")
cwin=$(qbx_wait_window 20 "$console" '主持人控制台')

(cd "$work/contestant" && exec ./buzzer) &
buzzer=$!
QBX_PIDS+=("$buzzer")
bwin=$(qbx_wait_window 20 "$buzzer" '^Kesta')
# The buzzer stays on top of everything: put it right of the console, so the
# console can be seen and clicked.
xdotool windowmove "$bwin" 1400 80

qbx_click_control "$bwin" buzzer 按钮1                 # 连接服务器
qbx_wait 15 qbx_title_matches "$bwin" '127\.0\.0\.1' \
  || { echo "screenshots: the buzzer did not connect: $(qbx_title "$bwin")" >&2; exit 1; }

qbx_activate "$cwin"
qbx_click_control "$cwin" console 按钮1                # 下一轮
sleep 0.3
qbx_key "$bwin" Return                                 # the contestant buzzes
box=$(qbx_wait_window 10 "$console" '^请注意!!$')
qbx_key "$box" Return
qbx_wait 5 qbx_no_window "$console" '^请注意!!$'
qbx_activate "$cwin"
roster=$(qbx_control_rect console 超级列表框1)
read -r roster_left roster_top _ _ <<<"$roster"
qbx_click "$cwin" $((roster_left + 60)) $((roster_top + 34))   # the first row: one win
sleep 0.5

qbx_capture_window "$cwin" "$work/console.png"
# Without the console in the way, the buzzer sits on its backdrop.
xdotool windowminimize "$cwin"
sleep 0.5
qbx_capture_window "$bwin" "$work/buzzer.png" 48

mkdir -p "$out"
cp "$work/console.png" "$work/buzzer.png" "$out/"

icons=$(dirname "$bin")/icons
if [ -d "$icons" ]; then
  cp "$icons/quizbuzzer-console-128.png" "$out/console-icon.png"
  cp "$icons/quizbuzzer-buzzer-128.png" "$out/buzzer-icon.png"
fi
echo "Wrote $out/console.png and $out/buzzer.png"

# --- A buzzer that found two consoles ------------------------------------------
# Two rooms on one network: consoles room-a (192.168.1.20) and room-b
# (192.168.1.21), each in a network and host-name namespace of its own, joined
# by veth pairs to a bridge here, where the buzzer has 192.168.1.30. Needs root
# and the namespaces; skipped without them.
two_consoles() {
  [ "$(id -u)" -eq 0 ] && [ -n "${QBX_IN_NETNS:-}" ] || return 1
  qbx_stop
  QBX_PIDS=()
  ip link del eth0 2>/dev/null || true
  ip link add qbbr type bridge && ip addr add 192.168.1.30/24 dev qbbr && ip link set qbbr up || return 1
  qbx_start 1920x1080 || return 1
  local n name ready pid
  for n in 1 2; do
    name=room-$([ "$n" = 1 ] && echo a || echo b)
    ready=$work/ready$n
    mkdir -p "$work/host$n/guide"
    cp "$bin/console" "$work/host$n/"
    # shellcheck disable=SC2016  # expanded by the inner shell
    unshare --net --uts bash -c '
      hostname "$1" && ip link set lo up && : >"$4" || exit 1
      for _ in $(seq 100); do ip link show "$3" >/dev/null 2>&1 && break; sleep 0.05; done
      ip addr add "$2/24" dev "$3" && ip link set "$3" up || exit 1
      cd "$5" && QT_QPA_PLATFORM=offscreen exec ./console' _ "$name" "192.168.1.$((19 + n))" "qbc$n" "$ready" \
      "$work/host$n" >/dev/null 2>&1 &
    pid=$!
    QBX_PIDS+=("$pid")
    qbx_wait 5 test -e "$ready" || return 1
    ip link add "qbb$n" type veth peer name "qbc$n" netns "$pid" || return 1
    ip link set "qbb$n" master qbbr && ip link set "qbb$n" up || return 1
  done
  mkdir -p "$work/two"
  cp "$bin/buzzer" "$bin/back.jpg" "$work/two/"
  sleep 1   # the consoles listen
  (cd "$work/two" && exec ./buzzer) &
  pid=$!
  QBX_PIDS+=("$pid")
  bwin=$(qbx_wait_window 20 "$pid" '^Kesta') || return 1
  xdotool windowmove "$bwin" 700 300
  # The list opens by itself once both have answered.
  local popup= id
  find_list() {
    for id in $(xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null); do
      [ "$id" = "$bwin" ] && continue
      xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && { popup=$id; return 0; }
    done
    return 1
  }
  qbx_wait 10 find_list || return 1
  sleep 0.5
  # The window and the list under it, with some of the backdrop around.
  local x y w h px py pw ph full
  read -r x y w h <<<"$(qbx_outer_rect "$bwin")"
  read -r px py pw ph <<<"$(qbx_outer_rect "$popup")"
  [ $((py + ph)) -gt $((y + h)) ] && h=$((py + ph - y))
  full=$(mktemp --suffix=.png)
  qbx_capture "$full"
  convert "$full" -crop "$((w + 96))x$((h + 96))+$((x - 48))+$((y - 48))" +repage "$out/buzzer-two-consoles.png"
  rm -f "$full"
}
if two_consoles; then
  echo "Wrote $out/buzzer-two-consoles.png"
else
  echo "screenshots: no picture of two consoles (needs root and network namespaces)" >&2
fi
