#!/usr/bin/python3
"""wine_e2e.py: a quiz with console.exe under Wine, run by wine_e2e.sh.

The console (Windows, under Wine) starts and answers the UDP search; a
browser contestant, a Linux buzzer and buzzer.exe under Wine (which finds the
console by the search) join; 下一轮 opens them; the browser buzzes first and
every contestant is locked, the win is announced; a left click scores it;
the next round buzzer.exe wins with Enter. The environment: QB_WORK (host/
with the Windows folder, 选手02/ with the Linux buzzer, wbuzzer/ with the
Windows one), QBX_LAYOUT, QBX_SAMPLE_ADDRESS, QB_WINE_RUN, and QB_WINE_SHOTS
(optional: where console-windows.png goes, say docs/guide). Exit 0 when every
step holds, 1 with the failed step named. Prints how long console.exe took
to listen.
"""
import os
import re
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import web_e2e as w  # noqa: E402  the desktop and browser helpers

WORK = os.environ["QB_WORK"]
LAN = os.environ["QBX_SAMPLE_ADDRESS"]
WINE_RUN = os.environ["QB_WINE_RUN"]
CONSOLE_TITLE = "^Kesta简洁抢答器 beta1\\.0 主持人控制台"
BUZZER_TITLE = "^Kesta简洁抢答器 beta1\\.0 局域网抢答"
ANNOUNCE = "{} 优先抢到了这道题！"
WINDOWS_NAME = "Win07"   # typed into buzzer.exe's name box


def wine_window(program, title):
    """A visible window of a Wine program, found by its X class (Wine's
    windows carry no process id a test could use)."""
    for win in w.xdotool("search", "--onlyvisible", "--class", "^" + re.escape(program) + "$").split():
        if re.search(title, w.xdotool("getwindowname", win)):
            return win
    return None


def wait_wine_window(program, title, seconds=30):
    w.wait(lambda: wine_window(program, title), seconds, f"no window '{title}' of {program}")
    return wine_window(program, title)


def start_wine(folder, program):
    log = open(os.path.join(WORK, f"{program}.log"), "ab")
    p = subprocess.Popen([WINE_RUN, f"./{program}"], cwd=folder, stdout=log, stderr=log)
    w.processes.append(p)
    return p


def capture(win, name):
    """The window as shown, into the work folder and QB_WINE_SHOTS (the
    guide's folder, when asked)."""
    path = os.path.join(WORK, name)
    # Cut from the screen: Wine's window itself reads back black.
    g = dict(line.split("=") for line in w.xdotool("getwindowgeometry", "--shell", win).split())
    crop = f"{g['WIDTH']}x{g['HEIGHT']}+{g['X']}+{g['Y']}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path],
                   capture_output=True, timeout=10)
    target = os.environ.get("QB_WINE_SHOTS")
    if target and os.path.exists(path):
        shutil.copy(path, os.path.join(target, name))


def listening():
    out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
    return ":6767 " in out and ":6768 " in out


def search():
    return subprocess.run(["python3", os.path.join(here, "..", "e2e", "ask_console.py"), LAN],
                          capture_output=True, text=True, timeout=5).stdout.strip()


def quiz():
    w.check("console.exe starts under Wine and listens on 6767 and 6768")
    started = time.monotonic()
    start_wine(os.path.join(WORK, "host", "quizbuzzer"), "console.exe")
    w.wait(listening, 60, "console.exe does not listen on 6767 and 6768")
    print(f"console.exe listening after {time.monotonic() - started:.1f} s", flush=True)
    cwin = wait_wine_window("console.exe", CONSOLE_TITLE)

    w.check("a UDP search finds it")
    w.wait(lambda: search().startswith("6767 "), 10, f"the search got {search()!r}")

    w.check("a browser, a Linux buzzer and buzzer.exe join")
    screen = w.browser(1280, 720)
    screen.get("http://127.0.0.1:6768/host")
    phone = w.browser(390, 844, phone=True)
    w.join_page(phone, LAN, "手机甲")
    linux = w.start(os.path.join(WORK, "选手02"), "buzzer")
    lwin = w.wait_window(linux.pid, BUZZER_TITLE)
    w.xdotool("windowmove", lwin, "20", "40")
    w.click_control(lwin, "buzzer", "按钮1")
    w.wait(lambda: re.search(r"  127\.0\.0\.1$", w.xdotool("getwindowname", lwin)), 10,
           "the Linux buzzer did not connect")
    start_wine(os.path.join(WORK, "wbuzzer"), "buzzer.exe")
    wwin = wait_wine_window("buzzer.exe", BUZZER_TITLE)
    w.click_control(wwin, "buzzer", "编辑框1")
    w.key(wwin, "ctrl+a")
    w.xdotool("type", "--delay", "30", WINDOWS_NAME)
    # Its ip.txt is empty: the search fills in the address; a click connects.
    w.wait(lambda: (w.click_control(wwin, "buzzer", "按钮1"), time.sleep(1),
                    re.search("  " + re.escape(LAN) + "$", w.xdotool("getwindowname", wwin)))[2],
           30, f"buzzer.exe did not find and join the console: {w.xdotool('getwindowname', wwin)!r}")
    w.wait(lambda: w.screen_state(screen)["contestants"] == 3, 10,
           "the big screen does not count three contestants")
    names = [x["name"] for x in w.screen_state(screen)["wins"]]
    if sorted(names) != sorted(["手机甲", "选手01", WINDOWS_NAME]):
        w.fail(f"the roster's names: {names}")

    w.check("下一轮 opens them; the browser buzzes first; all are locked and told")
    w.click_control(cwin, "console", "按钮1")
    w.wait(lambda: not w.locked(phone), 10, "the page did not open")
    time.sleep(0.3)  # past the false-start window
    w.tap(phone, "buzz")
    w.wait(lambda: w.locked(phone) and w.text_of(phone, "notice") == ANNOUNCE.format("手机甲"), 10,
           f"the page shows {w.text_of(phone, 'notice')!r}")
    box = wait_wine_window("console.exe", "^请注意!!$", 10)
    w.wait(lambda: w.screen_state(screen)["winner"]["name"] == "手机甲", 5,
           "the big screen names another winner")
    # Locked everywhere: the buzzers' presses are nobody's buzz now.
    w.key(lwin, "Return")
    w.key(wwin, "Return")
    time.sleep(1)
    if w.screen_state(screen)["later"]:
        w.fail(f"a locked contestant's press was taken: {w.screen_state(screen)['later']}")
    w.key(box, "Return")
    w.wait(lambda: not wine_window("console.exe", "^请注意!!$"), 5, "the box stays open")

    w.check("a left click on the browser's row scores the win")
    w.click_roster_row(cwin, 0)
    w.wait(lambda: [x for x in w.screen_state(screen)["wins"] if x["name"] == "手机甲"][0]["wins"] == "1",
           5, f"wins: {w.screen_state(screen)['wins']}")

    w.check("the next round buzzer.exe wins with Enter")
    w.click_control(cwin, "console", "按钮1")
    w.wait(lambda: not w.locked(phone), 10, "the page did not open")
    time.sleep(0.3)
    w.key(wwin, "Return")
    w.wait(lambda: (w.screen_state(screen)["winner"] or {}).get("name") == WINDOWS_NAME, 10,
           f"winner: {w.screen_state(screen)['winner']}")
    w.wait(lambda: w.text_of(phone, "notice") == ANNOUNCE.format(WINDOWS_NAME), 5,
           f"the page shows {w.text_of(phone, 'notice')!r}")
    box = wait_wine_window("console.exe", "^请注意!!$", 10)
    w.key(box, "Return")
    w.no_page_errors(phone)

    # The console with its three contestants, the buzzers' windows (always on
    # top, and their full-screen backdrops) out of the way.
    buzzer_windows = (w.xdotool("search", "--onlyvisible", "--pid", str(linux.pid), "--name", ".").split()
                      + w.xdotool("search", "--onlyvisible", "--class", "^buzzer\\.exe$").split())
    for win in buzzer_windows:
        w.xdotool("windowunmap", win)
    w.activate(cwin)
    time.sleep(1)
    capture(cwin, "console-windows.png")


def main():
    try:
        quiz()
    except w.Failed as e:
        print("FAIL:", e, file=sys.stderr)
        subprocess.run(["import", "-window", "root", os.path.join(WORK, "failure-desktop.png")],
                       capture_output=True, timeout=10)
        return 1
    finally:
        for d in w.browsers:
            try:
                d.quit()
            except Exception:
                pass
        for p in w.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
    print("wine e2e: every step held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
