#!/usr/bin/python3
"""page_figures.py [BASE] : page weight and time to first paint of the
console's two pages, in headless Chromium (Debian's chromium, chromedriver and
python3-selenium).

BASE: where the console serves them, http://127.0.0.1:6768 by default. The
console listens on the fixed port 6768, so measure one started in a network
namespace of its own, e.g. as root:

  unshare -n bash -c 'ip link set lo up; QT_QPA_PLATFORM=offscreen build/bin/console &
                      sleep 2; /usr/bin/python3 tools/page_figures.py; kill %1'

Each page is loaded 7 times in a fresh profile; printed: the bytes of the
response body (the whole page: it loads nothing else), and the median times
from the start of navigation to the response's end and to the first paint.
"""
import statistics
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

base = sys.argv[1] if len(sys.argv) > 1 else "http://127.0.0.1:6768"
o = webdriver.ChromeOptions()
for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--no-first-run",
          "--user-data-dir=" + tempfile.mkdtemp(), "--window-size=390,844"]:
    o.add_argument(a)
d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
d.set_script_timeout(10)
try:
    print(f"{'page':<6} {'bytes':>6} {'resources':>9} {'response end':>13} {'first paint':>12}")
    for path in ("/", "/host"):
        ends, paints, size, others = [], [], 0, 0
        for _ in range(7):
            d.get("about:blank")
            d.get(base + path)
            # The paint entry is there once a frame has been drawn.
            nav, paint, resources = d.execute_async_script(
                "const done=arguments[0];"
                "new PerformanceObserver((l,o)=>{const p=l.getEntries().find(e=>e.name==='first-paint');"
                "if(!p)return;o.disconnect();const n=performance.getEntriesByType('navigation')[0];"
                "done([[n.encodedBodySize,n.responseEnd],p.startTime,"
                "performance.getEntriesByType('resource').length])}).observe({type:'paint',buffered:true})")
            size, others = nav[0], resources
            ends.append(nav[1])
            if paint is not None:
                paints.append(paint)
        print(f"{path:<6} {size:>6} {others:>9} {statistics.median(ends):>10.1f} ms "
              f"{statistics.median(paints):>9.1f} ms")
finally:
    d.quit()
