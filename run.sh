#!/usr/bin/env bash
# Builds and starts the programs on this machine.
#   ./run.sh           a rehearsal: the console and two buzzers on 127.0.0.1
#   ./run.sh console   the host's console only
#   ./run.sh buzzer    one contestant's buzzer only
# Ctrl+C ends everything this script started.
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
. tools/xsession.sh
qb_install_deps
# Only what is started here; the tests are ./test.sh's business.
qb_build console buzzer guide

bin=$PWD/build/bin
what=${1:-rehearsal}
case "$what" in
  console|buzzer|rehearsal) ;;
  *) echo "usage: ./run.sh [console|buzzer]" >&2; exit 2 ;;
esac

programs=()  # what the script waits for and stops at the end
# The programs first, then the virtual screen and its window manager (qbx_stop).
cleanup() {
  trap - EXIT INT TERM
  local p
  for p in "${programs[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${programs[@]}"; do wait "$p" 2>/dev/null || true; done
  qbx_stop
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Qt complains once per program without a runtime folder (root without a
# login session); give the programs a private one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'cleanup; rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

# Without a desktop (a server, a container) the programs get a virtual screen
# with a window manager, so windows have frames, take the focus and close.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  qbx_start 1920x1080 || exit 1
  echo "No display here: started a virtual one on $DISPLAY with openbox."
  echo "  Screenshot: DISPLAY=$DISPLAY import -window root shot.png"
  echo "  Clicks and keys: DISPLAY=$DISPLAY xdotool ..."
fi

start() {  # start FOLDER PROGRAM: each program reads its files from its own folder
  (cd "$1" && exec "./$2") &
  programs+=($!)
}

# Once the windows are up: the two buzzers apart in the top corners (each
# would open in the middle, one on the other), then the console in front of
# the buzzers' full-screen backdrops. Needs X11 and xdotool; skipped without.
arrange_rehearsal() {  # arrange_rehearsal CONSOLE_PID BUZZER_PID BUZZER_PID
  command -v xdotool >/dev/null 2>&1 || return 0
  [ -n "${DISPLAY:-}" ] || return 0
  local console buzzer width margin=24 x
  width=$(xdotool getdisplaygeometry 2>/dev/null | cut -d' ' -f1) || return 0
  console=$(qbx_wait_window 20 "$1" '主持人控制台' 2>/dev/null) || return 0
  x=$margin
  for pid in "$2" "$3"; do
    buzzer=$(qbx_wait_window 20 "$pid" 'Kesta' 2>/dev/null) || continue
    xdotool windowmove "$buzzer" "$x" "$margin" 2>/dev/null || true
    x=$((width - 480 - margin))
  done
  xdotool windowactivate "$console" 2>/dev/null || xdotool windowraise "$console" 2>/dev/null || true
}

# A rehearsal gives each buzzer a folder of its own, as on a contestant's
# machine: a real copy of the program (the program folder is that of the
# executable file, so a symlink would lead back to build/bin), ip.txt and
# back.jpg.
contestant_folder() {
  local dir=$PWD/build/rehearsal/$1
  mkdir -p "$dir"
  rm -f "$dir/buzzer"
  ln "$bin/buzzer" "$dir/buzzer" 2>/dev/null || cp "$bin/buzzer" "$dir/buzzer"
  cp "$bin/back.jpg" "$dir/back.jpg"
  printf '127.0.0.1' >"$dir/ip.txt"
  echo "$dir"
}

# A contestant's phone, played by a browser window beside the buzzers: the
# page the console serves at port 6768. Only where a browser is installed.
browser_contestant() {
  local b dir=$PWD/build/rehearsal/browser url=http://127.0.0.1:6768/ flags=()
  for b in chromium chromium-browser google-chrome firefox; do
    command -v "$b" >/dev/null 2>&1 && break
    b=
  done
  [ -n "$b" ] || { echo "No browser here: the rehearsal has no browser contestant."; return 0; }
  mkdir -p "$dir"
  if [ "$b" = firefox ]; then
    (exec firefox --new-instance --profile "$dir" "$url" >/dev/null 2>&1) &
  else
    [ "$(id -u)" -eq 0 ] && flags=(--no-sandbox)
    (exec "$b" "${flags[@]}" --user-data-dir="$dir" --no-first-run --window-size=420,860 \
       --window-position=760,40 --app="$url" >/dev/null 2>&1) &
  fi
  programs+=($!)
}

case "$what" in
  console) start "$bin" console ;;
  buzzer) start "$bin" buzzer ;;
  rehearsal)
    one=$(contestant_folder 选手01)
    two=$(contestant_folder 选手02)
    start "$bin" console
    sleep 1   # let the console listen before the buzzers look for it
    start "$one" buzzer
    start "$two" buzzer
    arrange_rehearsal "${programs[0]}" "${programs[1]}" "${programs[2]}"
    browser_contestant
    cat <<'EOF'
Rehearsal: the console and two buzzers (build/rehearsal/选手01 and 选手02),
a browser window as a third contestant's phone (http://127.0.0.1:6768/), and
the room's big screen (http://127.0.0.1:6768/host), which the console opens.
  1. In the second buzzer, change the name 选手01 to 选手02; in the browser
     type a name (选手03).
  2. In each buzzer and in the browser click 连接服务器: all appear in the
     console's list.
  3. Console: 下一轮. Then press Enter (or the big button) in one buzzer or
     the browser: it wins, every buzzer locks, the console shows 请注意!!,
     and the big screen shows the winner and how far behind the others were.
  4. Console: left click a row for +1 win, right click for -1.
  5. Esc in a buzzer asks to quit; closing the console asks too.
EOF
    ;;
esac
echo "Running: $what (Ctrl+C ends it)."
wait "${programs[@]}" || true
