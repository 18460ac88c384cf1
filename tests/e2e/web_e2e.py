#!/usr/bin/python3
"""web_e2e.py SCENARIO: browsers against the real console, under web_e2e.sh.

  join       two browser contestants (one a phone, 390 x 844, touch) and one
             native buzzer join; a browser buzzes and wins; everybody locks;
             the win, the notices and the console's restart reach the pages.
  bigscreen  the big screen at 1920 x 1080 with three raw contestants: a
             false start, two buzzes 20 ms apart, the countdown, a win click,
             a restart of the console.
  stamp      a phone's page pings about every 200 ms and sends its press in
             the console's clock; it wins.

Run by web_e2e.sh on a virtual desktop (DISPLAY) in a network namespace of
its own; the work folder (QB_WORK) holds the console in host/ and a buzzer in
选手03/; the environment also names the layout file (QBX_LAYOUT), the LAN
address of the namespace (QBX_SAMPLE_ADDRESS) and where screenshots go
besides the work folder (QB_WEB_SHOTS, optional). Exit 0 when every
step holds, 1 with the failed step named.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

WORK = os.environ["QB_WORK"]
LAYOUT = os.environ["QBX_LAYOUT"]
LAN = os.environ.get("QBX_SAMPLE_ADDRESS", "127.0.0.1")
step = "setting up"
browsers = []
processes = []


def check(name):
    global step
    step = name
    print("--", name, flush=True)


class Failed(Exception):
    pass


def fail(message):
    raise Failed(f"{step}: {message}")


def wait(condition, seconds=10, what=None):
    """Polls until condition() is true; fails the step at the time limit."""
    end = time.monotonic() + seconds
    while True:
        try:
            if condition():
                return
        except Exception:  # a page between two states, a window not there yet
            pass
        if time.monotonic() > end:
            fail(what or "timed out")
        time.sleep(0.05)


# --- The desktop: windows by process and title, clicks by control name --------

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.strip()


def window(pid, title):
    found = xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", title)
    return found.split("\n")[0] if found else None


def wait_window(pid, title, seconds=20):
    wait(lambda: window(pid, title), seconds, f"no window '{title}' of process {pid}")
    return window(pid, title)


def control(form, name):
    with open(LAYOUT, encoding="utf-8") as f:
        for line in f:
            p = line.split()
            if len(p) == 6 and p[0] == form and p[1] == name:
                return [int(v) for v in p[2:]]
    fail(f"no control {name} of {form} in {LAYOUT}")


def activate(win):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True, timeout=5)


def click_at(win, x, y, button=1):
    activate(win)
    xdotool("mousemove", "--window", win, str(x), str(y), "sleep", "0.05", "click", str(button))


def click_control(win, form, name, button=1):
    left, top, width, height = control(form, name)
    click_at(win, left + width // 2, top + height // 2, button)


def key(win, *keys):
    activate(win)
    xdotool("key", "--clearmodifiers", *keys)


def start(folder, program):
    log = open(os.path.join(WORK, f"{program}-{os.path.basename(folder)}.log"), "ab")
    p = subprocess.Popen([f"./{program}"], cwd=folder, stdout=log, stderr=log)
    processes.append(p)
    return p


def start_console():
    p = start(os.path.join(WORK, "host"), "console")
    win = wait_window(p.pid, "^Kesta简洁抢答器 beta1\\.0 主持人控制台")

    def listening():
        out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
        return ":6767 " in out and ":6768 " in out
    wait(listening, 10, "the console does not listen on 6767 and 6768")
    return p, win


def close_console(p, win):
    key(win, "alt+F4")
    ask = wait_window(p.pid, "^提示$", 5)
    key(ask, "y")
    wait(lambda: p.poll() is not None, 10, "the console still runs")


def answer_box(p, title="^请注意!!$"):
    if not window(p.pid, title):
        wait(lambda: window(p.pid, title), 10, f"no window '{title}'; the console's windows: "
             + "; ".join(xdotool("getwindowname", w) for w in
                         xdotool("search", "--all", "--pid", str(p.pid), "--name", ".").split()))
    box = window(p.pid, title)
    key(box, "Return")
    wait(lambda: not window(p.pid, title), 5, "the box stays open")


def click_roster_row(win, row):
    left, top, width, height = control("console", "超级列表框1")
    # Below the header, in the middle of the row (rows of the default font).
    click_at(win, left + 40, top + 24 + 18 * row + 9)


def type_notice(win, text):
    click_control(win, "console", "编辑框3")
    key(win, "ctrl+a")
    xdotool("type", "--delay", "20", text)


# --- Browsers -------------------------------------------------------------------

def browser(width, height, phone=False):
    o = webdriver.ChromeOptions()
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--no-first-run", "--hide-scrollbars",
              "--autoplay-policy=no-user-gesture-required",
              "--user-data-dir=" + tempfile.mkdtemp(dir=WORK, prefix="chromium-"),
              f"--window-size={width},{height}"]:
        o.add_argument(a)
    if phone:
        o.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": width, "height": height, "pixelRatio": 2, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 Mobile Safari/537.36"})
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    browsers.append(d)
    if not phone:
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    return d


def text_of(d, element_id):
    return d.find_element("id", element_id).text


def locked(d):
    return "locked" in d.find_element("id", "buzz").get_attribute("class")


def tap(d, element_id):
    """A finger on the element's centre, as a phone's touch screen sends it."""
    r = d.execute_script(
        "const r=document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.left+r.width/2, r.top+r.height/2]", element_id)
    point = [{"x": r[0], "y": r[1]}]
    d.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
    d.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def join_page(d, address, name):
    d.get(f"http://{address}:6768/")
    box = d.find_element("id", "name")
    box.clear()
    box.send_keys(name)
    d.find_element("id", "connect").click()
    wait(lambda: text_of(d, "status").endswith(address), 10, f"{name} not connected: {text_of(d, 'status')}")


def screen_state(d):
    return d.execute_script("return window.qbLastState || null")


def shot(d, name):
    path = os.path.join(WORK, name)
    d.save_screenshot(path)
    target = os.environ.get("QB_WEB_SHOTS")
    if target:
        shutil.copy(path, os.path.join(target, name))


def no_page_errors(d):
    errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE" and "WebSocket" not in e["message"]]
    if errors:
        fail(f"the page reported {errors}")


# --- Raw contestants: what a buzzer sends, with the timing the test wants ------

class Contestant:
    def __init__(self, name):
        self.s = socket.create_connection(("127.0.0.1", 6767), timeout=5)
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.s.sendall(b"XS" + name.encode("gbk"))

    def buzz(self):
        self.s.sendall(b"QD")

    def drain(self):
        self.s.setblocking(False)
        try:
            while self.s.recv(65536):
                pass
        except BlockingIOError:
            pass
        finally:
            self.s.setblocking(True)

    def buzz_when_open(self):
        """On a thread of its own: buzzes the moment OpenBuzzers is read, as
        a held key or a script does; .late is how long sending it took."""
        def run():
            self.wait_open()
            start = time.monotonic()
            self.buzz()
            self.late = time.monotonic() - start
        self.late = None
        t = threading.Thread(target=run, daemon=True)
        t.start()
        return t

    def wait_open(self):
        """Reads until the console opens the buzzers (OpenBuzzers)."""
        got = b""
        end = time.monotonic() + 5
        while b"SD" not in got:
            if time.monotonic() > end:
                fail(f"no OpenBuzzers, got {got!r}")
            got += self.s.recv(4096)


# --- Scenarios -------------------------------------------------------------------

def scenario_join():
    check("the console starts and opens its big screen")
    console, cwin = start_console()
    wait(lambda: "http://127.0.0.1:6768/host" in open(os.path.join(WORK, "opened.txt")).read(), 10,
         "the console did not open its big screen")

    check("a phone (390 x 844, touch) and a laptop join in their browsers")
    phone = browser(390, 844, phone=True)
    phone.get(f"http://{LAN}:6768/")
    phone.find_element("id", "name").clear()
    phone.find_element("id", "connect").click()
    wait(lambda: phone.find_element("id", "refused").is_displayed(), 5, "an empty name was not refused")
    if text_of(phone, "refused") != "请输入你自己的名字和序号":
        fail(f"refused with {text_of(phone, 'refused')}")
    join_page(phone, LAN, "手机甲")
    laptop = browser(1280, 800)
    join_page(laptop, "127.0.0.1", "电脑乙")
    screen = browser(1920, 1080)
    screen.get("http://127.0.0.1:6768/host")

    check("a native buzzer joins beside them")
    folder = os.path.join(WORK, "选手03")
    b = start(folder, "buzzer")
    bwin = wait_window(b.pid, "^Kesta简洁抢答器 beta1\\.0")
    xdotool("windowmove", bwin, "20", "40")
    click_control(bwin, "buzzer", "按钮1")
    wait(lambda: re.search(r"  127\.0\.0\.1$", xdotool("getwindowname", bwin)), 10, "the buzzer did not connect")
    wait(lambda: screen_state(screen)["contestants"] == 3, 10, "the big screen does not count three contestants")
    names = [w["name"] for w in screen_state(screen)["wins"]]
    if sorted(names) != sorted(["手机甲", "电脑乙", "选手01"]):
        fail(f"the roster's names: {names}")

    check("下一轮 opens every buzzer")
    activate(cwin)
    click_control(cwin, "console", "按钮1")
    for d in (phone, laptop):
        wait(lambda: not locked(d) and "当前的抢答轮数是:2" in text_of(d, "notice"), 5, "a page did not open")
    time.sleep(0.3)  # past the false-start window: a person's reaction

    check("the phone buzzes with a touch; every contestant is locked and told")
    tap(phone, "buzz")
    announce = "手机甲 优先抢到了这道题！"
    for d in (phone, laptop):
        wait(lambda: locked(d) and text_of(d, "notice") == announce, 5,
             f"a page shows {text_of(d, 'notice')!r}")
    # The host's box comes with the same name the pages were sent (one text,
    # the first buzzer's roster name); the big screen reads the same row.
    box = wait_window(console.pid, "^请注意!!$", 10)
    wait(lambda: screen_state(screen)["winner"]["name"] == "手机甲", 5, "the big screen names another winner")
    shot(phone, "phone.png")
    # Locked everywhere: presses now are nobody's buzz.
    laptop.find_element("tag name", "body").send_keys(" ")
    key(bwin, "Return")
    time.sleep(0.5)
    if screen_state(screen)["later"]:
        fail(f"a locked contestant's press was taken: {screen_state(screen)['later']}")
    key(box, "Return")
    wait(lambda: not window(console.pid, "^请注意!!$"), 5, "the box stays open")

    check("a left click on the phone's row adds a win")
    click_roster_row(cwin, 0)
    wait(lambda: [w for w in screen_state(screen)["wins"] if w["name"] == "手机甲"][0]["wins"] == "1", 5,
         f"wins: {screen_state(screen)['wins']}")

    check("board and popup notices reach the pages")
    type_notice(cwin, "board notice 1")
    click_control(cwin, "console", "按钮6")
    for d in (phone, laptop):
        wait(lambda: text_of(d, "notice") == "board notice 1", 5, f"TZ: {text_of(d, 'notice')!r}")
    type_notice(cwin, "popup notice 2")
    click_control(cwin, "console", "按钮7")
    for d in (phone, laptop):
        wait(lambda: text_of(d, "notice") == "popup notice 2", 5, f"MG: {text_of(d, 'notice')!r}")
    no_page_errors(phone)
    no_page_errors(laptop)

    check("closing the console shows the pages their connection broken")
    close_console(console, cwin)
    for d in (phone, laptop):
        wait(lambda: text_of(d, "status") == "连接断开,点击重连!", 5, f"status: {text_of(d, 'status')!r}")

    check("after a restart a tap reconnects with the same name")
    console, cwin = start_console()
    tap(phone, "status")
    wait(lambda: text_of(phone, "status").endswith(LAN), 10, f"status: {text_of(phone, 'status')!r}")
    wait(lambda: screen_state(screen) and screen_state(screen)["contestants"] == 1, 15,
         "the restarted console does not list the phone")
    if [w["name"] for w in screen_state(screen)["wins"]] != ["手机甲"]:
        fail(f"roster after the restart: {screen_state(screen)['wins']}")
    close_console(console, cwin)


def scenario_bigscreen():
    check("the console starts; three contestants join")
    console, cwin = start_console()
    screen = browser(1920, 1080)
    screen.get("http://127.0.0.1:6768/host")
    people = [Contestant(n) for n in ("甲同学", "乙同学", "丙同学")]
    wait(lambda: screen_state(screen)["contestants"] == 3, 10, "the big screen does not count three")
    wait(lambda: screen.find_element("id", "joinBig").is_displayed(), 5, "no join code before the first round")
    if not screen_state(screen)["join"] or LAN not in screen_state(screen)["join"][0]["url"]:
        fail(f"join addresses: {[j['url'] for j in screen_state(screen)['join']]}")
    shot(screen, "host-join.png")

    check("a false start, then two buzzes 20 ms apart")
    # The console judges by when the buzzes reached it; a machine that holds
    # this script up (other builds, the browser) sends them later than meant,
    # and then the question is played again: each send is timed here.
    for attempt in range(4):
        for p in people:
            p.drain()
        activate(cwin)
        # The moment it opens: sooner than anyone can react.
        early = people[2].buzz_when_open()
        click_control(cwin, "console", "按钮1")
        early.join(5)
        held = people[2].late if people[2].late is not None else 1.0
        time.sleep(0.2)
        first = time.monotonic()
        people[0].buzz()
        while time.monotonic() - first < 0.02:
            pass
        people[1].buzz()
        gap = time.monotonic() - first
        wait(lambda: len(screen_state(screen)["later"]) + len(screen_state(screen)["falseStarts"]) == 2, 5,
             "not every buzz is shown")
        answer_box(console)
        # A false start the console took came over 0.1 s after the opening:
        # this script woke that late to the OpenBuzzers (it cannot time that
        # part itself); the unit tests pin the rule without a scheduler.
        taken_late = not screen_state(screen)["falseStarts"]
        if held < 0.05 and gap < 0.024 and not taken_late:
            break
        print(f"   held up (false start took {held * 1000:.0f} ms to send"
              f"{', reached the console too late' if taken_late else ''}; the two buzzes "
              f"{gap * 1000:.0f} ms apart): the question again", flush=True)
    else:
        fail("the machine held every attempt up")
    s = screen_state(screen)
    if s["winner"]["name"] != "甲同学":
        fail(f"winner {s['winner']}")
    margin = s["later"][0]["margin"]
    m = re.fullmatch(r"\+(\d+\.\d+) s", margin)
    if s["later"][0]["name"] != "乙同学" or not m or not 0.015 <= float(m.group(1)) <= 0.030:
        fail(f"second: {s['later'][0]}")
    if [f["name"] for f in s["falseStarts"]] != ["丙同学"]:
        fail(f"false starts: {s['falseStarts']}")
    shown = text_of(screen, "winnerName"), text_of(screen, "later"), text_of(screen, "falseStarts")
    if shown[0] != "甲同学" or margin not in shown[1] or "乙同学" not in shown[1] or "丙同学" not in shown[2] \
            or "抢跑" not in shown[2]:
        fail(f"the page shows {shown}")

    check("the countdown moves on the screen")
    click_control(cwin, "console", "按钮9")
    wait(lambda: text_of(screen, "seconds") == "28", 5, f"countdown shows {text_of(screen, 'seconds')}")

    check("a win click updates the table")
    click_roster_row(cwin, 0)
    wait(lambda: screen.find_element("id", "wins").find_elements("tag name", "tr")[0].text.split()[1:]
         == ["甲同学", "1"], 5, f"table: {text_of(screen, 'wins')!r}")
    type_notice(cwin, "final round next")
    click_control(cwin, "console", "按钮6")
    wait(lambda: text_of(screen, "notice") == "final round next", 5, "the notice is not shown")
    shot(screen, "bigscreen.png")
    no_page_errors(screen)

    check("the page shows the console gone, and comes back with it")
    click_control(cwin, "console", "按钮10")
    close_console(console, cwin)
    wait(lambda: screen.find_element("id", "gone").is_displayed(), 5, "the page does not show the console gone")
    console, cwin = start_console()
    wait(lambda: not screen.find_element("id", "gone").is_displayed(), 10, "the page did not reconnect")
    wait(lambda: screen_state(screen)["winner"] is None and screen_state(screen)["round"] == "1", 5,
         "the page shows the old console's state")
    close_console(console, cwin)


def scenario_stamp():
    check("a phone's page pings the console about every 200 ms while joined")
    console, cwin = start_console()
    phone = browser(390, 844, phone=True)
    # Every text the page sends, kept where the test can read it (a script the
    # browser runs before the page's own; the page's policy does not apply).
    phone.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.qbSent=[];const send=WebSocket.prototype.send;
        WebSocket.prototype.send=function(d){window.qbSent.push([Date.now(),String(d)]);return send.call(this,d)};"""})
    join_page(phone, LAN, "手机丙")
    time.sleep(2.5)
    sent = phone.execute_script("return window.qbSent")
    pings = [json.loads(t) for _, t in sent if t.startswith('{"ping"')]
    if not 8 <= len(pings) <= 16:
        fail(f"{len(pings)} pings in 2.5 s: {sent[:5]}")
    if [p["ping"] for p in pings] != list(range(pings[0]["ping"], pings[0]["ping"] + len(pings))):
        fail(f"pings not numbered in turn: {pings}")

    check("its press is sent with the press's time in the console's clock")
    click_control(cwin, "console", "按钮1")
    wait(lambda: not locked(phone), 5, "the page did not open")
    time.sleep(0.2)
    before = time.time()
    tap(phone, "buzz")
    after = time.time()
    wait(lambda: any(t.startswith('{"buzz"') for _, t in phone.execute_script("return window.qbSent")), 5,
         "no stamped buzz was sent")
    buzz = json.loads(next(t for _, t in phone.execute_script("return window.qbSent") if t.startswith('{"buzz"')))
    if buzz.get("buzz") != 1 or not isinstance(buzz.get("at"), int):
        fail(f"the buzz reads {buzz}")
    # The console runs on this machine: its clock is this one's, and the
    # page's fitted offset must agree with it within a few milliseconds.
    at = buzz["at"] / 1e6
    if not before - 0.005 <= at <= after + 0.005:
        fail(f"stamped {at:.6f}, pressed between {before:.6f} and {after:.6f}")
    answer_box(console)
    wait(lambda: "优先抢到了这道题" in text_of(phone, "notice"), 5, "the page was not told it won")
    no_page_errors(phone)

    check("a page that stamps its press a second early is held back, and the big screen marks it")
    screen = browser(1920, 1080)
    screen.get("http://127.0.0.1:6768/host")
    liar = RawPage("说谎者")
    liar.send('{"buzz":1,"at":%d}' % int((time.time() - 1) * 1e6))
    wait(lambda: len((screen_state(screen) or {}).get("later", [])) == 1, 10, "the big screen shows no second buzz")
    later = screen_state(screen)["later"][0]
    if later["name"] != "说谎者" or not later.get("clamped") or screen_state(screen)["winner"].get("clamped"):
        fail(f"the big screen shows {screen_state(screen)['winner']} then {later}")
    if "时间已校正" not in text_of(screen, "later"):
        fail(f"no mark beside the held-back press: {text_of(screen, 'later')}")
    shot(screen, "host-clamped.png")
    shot(phone, "phone-stamped.png")
    close_console(console, cwin)


class RawPage:
    """A contestant page played by hand: the upgrade, then masked text frames."""
    def __init__(self, name):
        self.s = socket.create_connection(("127.0.0.1", 6768), timeout=5)
        self.s.sendall(("GET /play HTTP/1.1\r\nHost: 127.0.0.1:6768\r\nOrigin: http://127.0.0.1:6768\r\n"
                        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.s.recv(1)
        if not head.startswith(b"HTTP/1.1 101"):
            fail(f"the upgrade was answered {head!r}")
        self.send("XS" + name)

    def send(self, text):
        payload = text.encode()
        mask = b"\x37\xfa\x21\x3d"
        assert len(payload) < 126
        self.s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask
                       + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def main():
    scenario = {"join": scenario_join, "bigscreen": scenario_bigscreen, "stamp": scenario_stamp}[sys.argv[1]]
    try:
        scenario()
    except Failed as e:
        print("FAIL:", e, file=sys.stderr)
        # The desktop as the step left it, before the programs are ended.
        subprocess.run(["import", "-window", "root", os.path.join(WORK, "failure-desktop.png")],
                       capture_output=True, timeout=10)
        for i, d in enumerate(browsers):
            try:
                d.save_screenshot(os.path.join(WORK, f"failure-browser{i}.png"))
            except Exception:
                pass
        return 1
    finally:
        for d in browsers:
            try:
                d.quit()
            except Exception:
                pass
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
    print("web e2e:", sys.argv[1], "every step held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
