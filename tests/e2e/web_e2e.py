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
  phones     phones behind a link of their own (a veth pair into a network
             namespace of the console's), cut for 20 s and restored: the
             page shows itself offline and comes back on its row by itself;
             a test tap before the first question, winner and loser pages, a
             page joining after the decision, a reload, a false start
             reopened, a taken name, a restart of the console.
  screenfit  the big screen at 1024 x 768, 1920 x 1080 and 3840 x 2160 with 40
             contestants, an 11-character winner, many later buzzes, a
             six-line notice and the countdown at 0: nothing cut or
             overflowing, checked from the page's boxes, with screenshots.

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
            # A callable says what it sees at the time limit.
            fail((what() if callable(what) else what) or "timed out")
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


def start(folder, program, env=None):
    log = open(os.path.join(WORK, f"{program}-{os.path.basename(folder)}.log"), "ab")
    p = subprocess.Popen([f"./{program}"], cwd=folder, stdout=log, stderr=log, env=env)
    processes.append(p)
    return p


consoles_started = 0


def start_console():
    # Each start keeps its night in a data folder of its own: a restarted
    # console would otherwise ask whether to go on with the night just
    # closed (the journal's own tests answer that question).
    global consoles_started
    consoles_started += 1
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(WORK, f"data-{consoles_started}"))
    p = start(os.path.join(WORK, "host"), "console", env)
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

def chromium_options(width, height, phone):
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
    return o


def browser(width, height, phone=False):
    o = chromium_options(width, height, phone)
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
        wait(lambda: text_of(d, "status") == "连接断开,正在重连…", 5, f"status: {text_of(d, 'status')!r}")

    check("after a restart the pages reconnect by themselves with the same name")
    console, cwin = start_console()
    wait(lambda: text_of(phone, "status").endswith(LAN), 10, f"status: {text_of(phone, 'status')!r}")
    wait(lambda: screen_state(screen) and screen_state(screen)["contestants"] == 2, 15,
         "the restarted console does not list both pages")
    if sorted(w["name"] for w in screen_state(screen)["wins"]) != ["手机甲", "电脑乙"]:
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
    wait(lambda: screen.find_element("id", "wins").find_elements("tag name", "li")[0].text.split()[1:]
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
    opened = open(os.path.join(WORK, "opened.txt")).read()
    console, cwin = start_console()
    wait(lambda: not screen.find_element("id", "gone").is_displayed(), 10, "the page did not reconnect")
    # Its own big screen came back: the console opens no second one.
    time.sleep(4)
    if open(os.path.join(WORK, "opened.txt")).read() != opened:
        fail("the restarted console opened a second big screen")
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
    sent_at, text = next((w, t) for w, t in phone.execute_script("return window.qbSent") if t.startswith('{"buzz"'))
    buzz = json.loads(text)
    if buzz.get("buzz") != 1 or not isinstance(buzz.get("at"), int):
        fail(f"the buzz reads {buzz}")
    # The console runs on this machine: its clock is this one's, and the
    # page's fitted offset must agree with it within a few milliseconds.
    at = buzz["at"] / 1e6
    if not before - 0.005 <= at <= after + 0.005:
        fail(f"stamped {at:.6f}, pressed between {before:.6f} and {after:.6f}")
    print(f"the page sent its press {sent_at / 1e3 - at:.4f} s after its stamp (tap took {after - before:.4f} s)")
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
    if later["name"] != "说谎者" or not later.get("clamped"):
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


# --- Phones behind a link that can be cut ----------------------------------------

HALL = "10.77.0.1"       # the console's end of the link that is cut
PHONES = "10.77.0.2"     # the phones' end
DRIVER = "10.78.0.2"     # the phones' browser driver, over a link never cut


class PhoneNetwork:
    """The phones in a network namespace of their own, joined to this one
    (the console's) by two veth pairs: one that cut() makes crawl (tbf:
    nothing but the smallest frames passes) in both directions and restore()
    lifts, carrying everything between the phones and the console; one never
    cut, for driving the phones' browser. The console stays here, on the
    virtual desktop's own display."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "--net", "sleep", "3600"])
        processes.append(self.holder)
        wait(lambda: os.readlink(f"/proc/{self.holder.pid}/ns/net") != os.readlink("/proc/self/ns/net"), 5,
             "no namespace for the phones")
        self.pid = str(self.holder.pid)
        self.run(self.inside(["ip", "link", "set", "lo", "up"]))
        for here, there, near, far in (("qbcut0", "qbcut1", HALL, PHONES), ("qbctl0", "qbctl1", "10.78.0.1", DRIVER)):
            for c in (["ip", "link", "add", here, "type", "veth", "peer", "name", there],
                      ["ip", "link", "set", there, "netns", self.pid],
                      ["ip", "addr", "add", near + "/24", "dev", here], ["ip", "link", "set", here, "up"]):
                self.run(c)
            for c in (["ip", "addr", "add", far + "/24", "dev", there], ["ip", "link", "set", there, "up"]):
                self.run(self.inside(c))
        log = open(os.path.join(WORK, "chromedriver-phones.log"), "ab")
        self.driver = subprocess.Popen(self.inside(["chromedriver", "--port=9515", "--allowed-ips=10.78.0.1"]),
                                       stdout=log, stderr=log)
        processes.append(self.driver)

        def driver_up():
            with socket.create_connection((DRIVER, 9515), timeout=1):
                return True
        wait(driver_up, 10, "the phones' browser driver does not answer")

    def inside(self, command):
        return ["nsenter", "-t", self.pid, "-n", *command]

    def run(self, command):
        r = subprocess.run(command, capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            fail(f"{' '.join(command)}: {r.stderr.strip()}")

    def cut(self):
        crawl = ["root", "tbf", "rate", "8bit", "burst", "64", "limit", "64"]
        self.run(["tc", "qdisc", "add", "dev", "qbcut0", *crawl])
        self.run(self.inside(["tc", "qdisc", "add", "dev", "qbcut1", *crawl]))

    def restore(self):
        self.run(["tc", "qdisc", "del", "dev", "qbcut0", "root"])
        self.run(self.inside(["tc", "qdisc", "del", "dev", "qbcut1", "root"]))

    def phone(self, width, height):
        o = chromium_options(width, height, True)
        # The driver's own connection, so the DevTools commands tap() sends work remotely too.
        from selenium.webdriver.chromium.remote_connection import ChromiumRemoteConnection
        connection = ChromiumRemoteConnection(f"http://{DRIVER}:9515", vendor_prefix="goog", browser_name="chrome")
        d = webdriver.Remote(command_executor=connection, options=o)
        d.execute_cdp_cmd = lambda cmd, args: d.execute("executeCdpCommand", {"cmd": cmd, "params": args})["value"]
        browsers.append(d)
        return d


def page(d):
    return d.execute_script("return window.qbPage ? window.qbPage() : null")


def page_state(d):
    return (page(d) or {}).get("state")


def join_hall(d, name):
    d.get(f"http://{HALL}:6768/")
    if d.find_element("id", "name").get_attribute("value") != "":
        fail("the name box does not start empty")
    d.find_element("id", "name").send_keys(name)
    d.find_element("id", "connect").click()
    wait(lambda: page(d)["online"], 10, f"{name} not connected: {text_of(d, 'status')}")


def wins_of(screen):
    return {w["name"]: w["wins"] for w in screen_state(screen)["wins"]}


def scenario_phones():
    check("the console starts; the phones are behind a link of their own")
    hall = PhoneNetwork()
    console, cwin = start_console()
    screen = browser(1280, 720)
    screen.get(f"http://{HALL}:6768/host")

    check("a phone (360 x 640) and a landscape phone join; a spaces-only name and a taken name are refused")
    phone = hall.phone(360, 640)
    phone.get(f"http://{HALL}:6768/")
    if phone.find_element("id", "name").get_attribute("value") != "":
        fail("the name box does not start empty")
    phone.find_element("id", "name").send_keys("   ")
    phone.find_element("id", "connect").click()
    wait(lambda: phone.find_element("id", "refused").is_displayed(), 5, "a name of spaces was not refused")
    phone.find_element("id", "name").clear()
    phone.find_element("id", "name").send_keys("  手机甲 ")
    phone.find_element("id", "connect").click()
    wait(lambda: page(phone)["online"], 10, f"the phone did not connect: {text_of(phone, 'status')}")
    side = hall.phone(640, 360)
    join_hall(side, "手机甲")
    wait(lambda: side.find_element("id", "refused").is_displayed() and "手机甲" in text_of(side, "refused"), 5,
         "a taken name was not refused")
    side.find_element("id", "name").clear()
    side.find_element("id", "name").send_keys("横屏乙")
    side.find_element("id", "connect").click()
    wait(lambda: sorted(wins_of(screen)) == ["手机甲", "横屏乙"], 10, lambda: f"names: {screen_state(screen)['wins']}")

    check("before the first question a page is locked, and a test tap locks nothing")
    for d in (phone, side):
        wait(lambda: page_state(d) == "locked", 5, lambda: f"state {page_state(d)}")
    shot(phone, "phone-waiting.png")
    tap(phone, "buzz")
    time.sleep(0.5)
    if window(console.pid, "^请注意!!$") or screen_state(screen)["winner"]:
        fail("a tap before the first question decided something")

    check("下一轮 opens the pages; the phone's tap wins; winner and loser look apart")
    click_control(cwin, "console", "按钮1")
    for d in (phone, side):
        wait(lambda: page_state(d) == "open", 5, lambda: f"state {page_state(d)}")
    shot(phone, "phone-open.png")
    time.sleep(0.3)
    tap(phone, "buzz")
    wait(lambda: page_state(phone) == "won" and page_state(side) == "lost", 5,
         f"states {page_state(phone)}, {page_state(side)}")
    if "s-won" not in phone.find_element("tag name", "body").get_attribute("class") \
            or "s-lost" not in side.find_element("tag name", "body").get_attribute("class"):
        fail("winner and loser pages carry no distinct class")
    if "你抢到了" not in text_of(phone, "buzz") or "手机甲" not in text_of(side, "buzz"):
        fail(f"buttons say {text_of(phone, 'buzz')!r} and {text_of(side, 'buzz')!r}")
    shot(phone, "phone-won.png")
    shot(side, "phone-lost-landscape.png")
    answer_box(console)
    click_roster_row(cwin, 0)
    wait(lambda: wins_of(screen).get("手机甲") == "1", 5, f"wins: {screen_state(screen)['wins']}")

    check("a page joining after the decision shows it locked, with the announcement")
    laptop = hall.phone(1024, 700)
    join_hall(laptop, "电脑丙")
    wait(lambda: page_state(laptop) == "lost" and text_of(laptop, "notice") == "手机甲 优先抢到了这道题！", 5,
         f"state {page_state(laptop)}, notice {text_of(laptop, 'notice')!r}")

    check("the link is cut for 20 s: the phone shows itself offline within 5 s")
    hall.cut()
    cut_at = time.monotonic()
    wait(lambda: page_state(phone) == "offline", 6, lambda: f"state {page_state(phone)}")
    offline_after = time.monotonic() - cut_at
    if offline_after > 5:
        fail(f"offline shown {offline_after:.1f} s after the cut")
    print(f"   offline shown {offline_after:.1f} s after the cut", flush=True)
    tap(phone, "buzz")
    if page_state(phone) != "offline":
        fail("a press while offline changed the page")
    shot(phone, "phone-offline.png")
    time.sleep(max(0.0, 20 - (time.monotonic() - cut_at)))

    check("the link is back: the phone is on its own row within 3 s, its win kept")
    hall.restore()
    back_at = time.monotonic()
    wait(lambda: page(phone)["online"] and page_state(phone) == "won", 6, lambda: f"state {page_state(phone)}")
    back_after = time.monotonic() - back_at
    print(f"   back on its row {back_after:.1f} s after the link returned", flush=True)
    if back_after > 3:
        fail(f"back only {back_after:.1f} s after the link returned")
    # The big screen's own connection may still be waiting out the cut: a
    # fresh one is sent the whole state as it stands.
    screen.refresh()
    wait(lambda: screen_state(screen)["contestants"] == 3 and len(screen_state(screen)["wins"]) == 3
         and wins_of(screen).get("手机甲") == "1", 10, lambda: f"roster: {screen_state(screen)['wins']}")

    check("a reload mid-question: the same row, open")
    click_control(cwin, "console", "按钮1")
    wait(lambda: page_state(phone) == "open", 5, lambda: f"state {page_state(phone)}")
    phone.refresh()
    wait(lambda: page(phone) and page(phone)["online"] and page_state(phone) == "open", 10,
         f"after the reload: {page(phone)}")
    screen.refresh()
    wait(lambda: len(screen_state(screen)["wins"]) == 3 and screen_state(screen)["contestants"] == 3, 5,
         f"roster: {screen_state(screen)['wins']}")

    check("a false start: told at once, reopened after the window, and its next press wins")
    click_control(cwin, "console", "按钮4")
    wait(lambda: page_state(phone) == "locked", 5, lambda: f"state {page_state(phone)}")
    # The orange state lasts the 0.1 s window: the page records what it shows.
    phone.execute_script(
        "window.qbSeen=[];new MutationObserver(()=>window.qbSeen.push(document.body.className))"
        ".observe(document.body,{attributes:true,attributeFilter:['class']});"
        "const t=setInterval(()=>{if(window.qbPage().state==='open'){clearInterval(t);"
        "document.getElementById('buzz').dispatchEvent(new PointerEvent('pointerdown',"
        "{bubbles:true,cancelable:true}))}},1)")
    click_control(cwin, "console", "按钮1")
    wait(lambda: "s-early" in phone.execute_script("return window.qbSeen"), 5,
         lambda: f"states shown: {phone.execute_script('return window.qbSeen')}")
    shot(phone, "phone-early.png")
    early_at = time.monotonic()
    wait(lambda: page_state(phone) == "open" and "太早" in text_of(phone, "notice"), 5,
         lambda: f"state {page_state(phone)}, notice {text_of(phone, 'notice')!r}")
    print(f"   reopened {time.monotonic() - early_at:.2f} s after the page showed the false start", flush=True)
    tap(phone, "buzz")
    wait(lambda: page_state(phone) == "won", 5, lambda: f"state {page_state(phone)}")
    answer_box(console)
    wait(lambda: [f["name"] for f in screen_state(screen)["falseStarts"]] == ["手机甲"], 5,
         lambda: f"the big screen's false starts: {screen_state(screen)['falseStarts']}")
    no_page_errors(phone)

    check("a restart of the console: the pages come back by themselves, locked, round 0")
    close_console(console, cwin)
    wait(lambda: page_state(phone) == "offline", 6, lambda: f"state {page_state(phone)}")
    console, cwin = start_console()
    for d in (phone, side, laptop):
        wait(lambda: page(d)["online"] and page_state(d) == "locked" and text_of(d, "notice") == "", 10,
             f"after the restart: {page(d)}, notice {text_of(d, 'notice')!r}")
    wait(lambda: sorted(wins_of(screen)) == ["手机甲", "横屏乙", "电脑丙"], 10, lambda: f"roster: {screen_state(screen)['wins']}")
    close_console(console, cwin)



# --- The big screen fits what it shows --------------------------------------------

SCREEN_SIZES = [(1024, 768), (1920, 1080), (3840, 2160)]

# Every problem of the page's layout as the window is now: anything outside
# the window or outside a box that clips it, any box whose content is wider
# or taller than the box, a page that scrolls.
LAYOUT_FAULTS = r"""
const W=innerWidth,H=innerHeight,bad=[],d=document.documentElement;
const name=e=>e.tagName.toLowerCase()+(e.id?"#"+e.id:"")+(e.className?"."+String(e.className).replace(/ /g,"."):"")
  +" '"+(e.textContent||"").trim().slice(0,30)+"'";
if(d.scrollWidth>W||d.scrollHeight>H||document.body.scrollHeight>H)bad.push("the page scrolls");
for(const e of document.querySelectorAll("#screen, #screen *")){
  if(e.closest("#notice.rolling"))continue;  // checked on its own: it rolls through its text
  const r=e.getBoundingClientRect(),cs=getComputedStyle(e);
  if(r.width===0&&r.height===0)continue;
  if(r.left<-1||r.top<-1||r.right>W+1||r.bottom>H+1)bad.push(name(e)+" outside the window");
  if(cs.display!=="inline"&&e.clientWidth>0&&(e.scrollWidth>e.clientWidth+1||e.scrollHeight>e.clientHeight+1))
    bad.push(name(e)+" holds more than it shows ("+e.scrollWidth+"x"+e.scrollHeight+" in "+e.clientWidth+"x"+e.clientHeight+")");
  for(let a=e.parentElement;a&&a!==document.body;a=a.parentElement){
    if(getComputedStyle(a).overflow==="visible")continue;
    const b=a.getBoundingClientRect();
    if(r.left<b.left-1||r.right>b.right+1||r.top<b.top-1||r.bottom>b.bottom+1)bad.push(name(e)+" cut by "+name(a));
    break;
  }
}
return bad.slice(0,12);
"""


def screen_size(d, width, height):
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    wait(lambda: d.execute_script("return innerWidth===arguments[0]&&innerHeight===arguments[1]", width, height),
         5, f"the window is not {width} x {height}")
    time.sleep(0.3)  # the page lays itself out on the next frame


def shown(d, element_id):
    return d.execute_script("const e=document.getElementById(arguments[0]);"
                            "return !!e&&e.getClientRects().length>0", element_id)


def fits_at_every_size(d, label, more=None):
    """The layout checked (and screenshots taken) at each size; `more(d)` adds
    checks of what this state must show."""
    for width, height in SCREEN_SIZES:
        screen_size(d, width, height)
        shot(d, f"screen-{label}-{width}x{height}.png")
        faults = d.execute_script(LAYOUT_FAULTS)
        if faults:
            fail(f"at {width} x {height}: {faults}")
        if more:
            more(d)


def overlap(d, a, b):
    return d.execute_script(
        "const a=document.getElementById(arguments[0]).getBoundingClientRect(),"
        "b=document.getElementById(arguments[1]).getBoundingClientRect();"
        "return a.width>0&&b.width>0&&a.left<b.right&&b.left<a.right&&a.top<b.bottom&&b.top<a.bottom",
        a, b)


def scenario_screenfit():
    # An 11-character name, longer names among 40, a question every one of
    # them buzzes in (one again and again), a six-line notice, the countdown
    # at 0: at 1024 x 768, 1920 x 1080 and 3840 x 2160 nothing is cut.
    check("the console starts; 40 contestants join")
    console, cwin = start_console()
    screen = browser(1920, 1080)
    screen.get("http://127.0.0.1:6768/host")
    long_name = "欧阳诸葛司马上官慕容澹"
    names = [long_name] + [f"选手{i:02d}" if i % 7 else f"来自远方的选手{i:02d}号" for i in range(1, 40)]
    people = [Contestant(n) for n in names]
    wait(lambda: screen_state(screen)["contestants"] == 40, 15, "the big screen does not count 40")
    wait(lambda: len(screen_state(screen)["wins"]) == 40, 5, "not every contestant has a row")

    def every_score(d):
        # All 40 on one page, or pages of the same size in turn, the last
        # ending with the 40th.
        # Read at once: the table turns its pages by itself.
        ranks, page = d.execute_script(
            "const p=document.getElementById('page');"
            "return [[...document.querySelectorAll('#wins li .n')].map(n=>+n.textContent),"
            "p.hidden?'':p.textContent]")
        at, pages = map(int, re.findall(r"\d+", page)) if page else (1, 1)
        whole = ranks == list(range(ranks[0], ranks[0] + len(ranks))) if ranks else False
        if not whole or (at == pages and ranks[-1] != 40) or (at < pages and len(ranks) * pages < 40) \
                or (at == 1 and ranks[0] != 1):
            fail(f"score ranks {ranks} on page {at} of {pages}, for 40 contestants")

    check("before the first round: the join codes, the badge and the words agree")

    def join_state(d):
        every_score(d)
        if not shown(d, "joinBig"):
            fail("no join code before the first round")
    fits_at_every_size(screen, "join", join_state)

    check("a buzz before the first round: the winner and the join code apart")
    people[5].buzz()
    wait(lambda: screen_state(screen)["winner"] is not None, 5, "the early buzz is not shown")
    answer_box(console)

    def early(d):
        if not shown(d, "winnerNote") or text_of(d, "winnerNote") != "优先抢到了这道题！":
            fail("优先抢到了这道题 is not shown")
        if shown(d, "joinBig") or overlap(d, "winner", "joinSmall"):
            fail("the join code and the winner collide")
    fits_at_every_size(screen, "early", early)

    check("下一轮, 全员禁止抢答: the words follow the badge")
    for button, badge, words in (("按钮1", "可以抢答", "现在可以抢答！"), ("按钮4", "已锁定", "请等待主持人出题")):
        activate(cwin)
        click_control(cwin, "console", button)
        wait(lambda: text_of(screen, "state") == badge and text_of(screen, "waitingText") == words, 5,
             f"the badge says {text_of(screen, 'state')}, the words {text_of(screen, 'waitingText')}")
    fits_at_every_size(screen, "waiting")

    check("the host's guide opens from the top bar and closes again")
    screen_size(screen, 1024, 768)
    screen.find_element("id", "help").click()
    wait(lambda: shown(screen, "guide"), 5, "说明 does not open the guide")
    shot(screen, "screen-guide-1024x768.png")
    screen.find_element("id", "guideClose").click()
    wait(lambda: not shown(screen, "guide"), 5, "the guide does not close")

    check("the 11-character name wins; everybody buzzes after, one again and again")
    for p in people:
        p.drain()
    activate(cwin)
    click_control(cwin, "console", "按钮1")
    for p in people:
        p.wait_open()
    time.sleep(0.25)  # past the false-start window
    people[0].buzz()
    wait(lambda: screen_state(screen)["winner"]["name"] == long_name, 5, "the long name did not win")
    for p in people[1:]:
        p.buzz()
    for _ in range(30):
        people[3].buzz()
        time.sleep(0.01)
    answer_box(console)
    wait(lambda: len(screen_state(screen)["later"]) >= 39, 10, "the later buzzes are not all listed")

    check("a six-line notice, the countdown at 0")
    # Typed in ASCII: xdotool drops characters of CJK text.
    lines = ["Line 1: the next question is a buzz question", "Line 2: a right answer wins one point",
             "Line 3: a false start does not count", "Line 4: wait until the question is read",
             "Line 5: phones on silent, please", "Line 6: the ranking comes after the last question"]
    type_notice(cwin, lines[0])
    for line in lines[1:]:
        key(cwin, "Return")
        xdotool("type", "--delay", "20", line)
    time.sleep(0.3)
    click_control(cwin, "console", "按钮6")
    wait(lambda: screen_state(screen)["notice"].count("\n") == 5, 5,
         f"the notice is not six lines: {screen_state(screen)['notice']!r}")
    click_control(cwin, "console", "计时")
    key(cwin, "ctrl+a")
    xdotool("type", "0")
    answer_box(console, "^信息")
    wait(lambda: shown(screen, "timeUp"), 5, "时间到了 is not shown")

    def decided(d):
        if text_of(d, "winnerName") != long_name:
            fail(f"the winner shows as {text_of(d, 'winnerName')!r}")
        if not shown(d, "winnerNote"):
            fail("优先抢到了这道题 is not shown")
        later, more = d.execute_script(
            "const m=document.querySelector('#later li.more');"
            "return [document.querySelectorAll('#later li.entry:not(.more)').length,m?m.textContent:'']")
        counted = int(re.search(r"\d+", more).group()) if more else 0
        if later + counted != len(screen_state(d)["later"]):
            fail(f"{later} later buzzes shown and {counted} counted of {len(screen_state(d)['later'])}")
        if d.execute_script("return document.getElementById('notice').classList.contains('rolling')"):
            fail("the six-line notice does not fit")
        if text_of(d, "noticeText").count("\n") != 5:
            fail(f"the notice shows {text_of(d, 'noticeText')!r}")
        every_score(d)
        for element_id in ("sound", "link", "timeUp"):
            if not shown(d, element_id):
                fail(f"#{element_id} is not shown")
    fits_at_every_size(screen, "decided", decided)
    no_page_errors(screen)

    check("a notice too long to shrink rolls through its whole text")
    type_notice(cwin, "1")
    for line in range(2, 31):
        key(cwin, "Return")
        xdotool("type", str(line))
    time.sleep(0.3)
    click_control(cwin, "console", "按钮6")
    wait(lambda: screen_state(screen)["notice"].count("\n") == 29, 5,
         f"the notice is not 30 lines: {screen_state(screen)['notice']!r}")

    def rolls(d):
        rolling, hidden = d.execute_script(
            "const n=document.getElementById('notice'),t=document.getElementById('noticeText'),"
            "pad=parseFloat(getComputedStyle(n).paddingTop)*2;"
            "return [n.classList.contains('rolling'),"
            "t.offsetHeight-(n.clientHeight-pad)+parseFloat(getComputedStyle(n).getPropertyValue('--roll'))]")
        if not rolling or hidden > 1:
            fail(f"the long notice does not roll through its text (rolling {rolling}, {hidden} px never shown)")
    fits_at_every_size(screen, "rolling", rolls)

    check("the console gone: the top bar still fits")
    close_console(console, cwin)
    wait(lambda: shown(screen, "gone"), 5, "the page does not show the console gone")
    fits_at_every_size(screen, "gone")


def main():
    scenario = {"join": scenario_join, "bigscreen": scenario_bigscreen, "phones": scenario_phones, "screenfit": scenario_screenfit,
                "stamp": scenario_stamp}[sys.argv[1]]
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
