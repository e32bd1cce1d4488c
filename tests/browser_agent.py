#!/usr/bin/python3
"""A headless Chromium for the end-to-end tests, driven through selenium.

The test talks to it over stdin and stdout, one command a line and one
answer a line ("ok ...", "timeout ..." or "error ..."):

  open URL WIDTH HEIGHT PHONE [PROFILE]
                                a new browser (PHONE 1: a touch screen of that
                                size) at URL; with PROFILE, in that profile
                                directory (Chromium's --user-data-dir), which
                                outlives the browser, else in a new one
  close                         quits the browser as a user does (its profile
                                written out), to open it again
  wait_text SELECTOR TEXT       until the element's text holds TEXT
  wait_screen TEXT              until the page's terminal shows TEXT
  wait_js JS                    until the script returns true
  click SELECTOR                a tap (or click) on the element
  type TEXT                     keys into the page's terminal (\\r is Enter),
                                one at a time, each once the cursor moved for
                                the one before (the door may drop keys that
                                come while it handles one, as a typist's
                                never do); `eval return
                                window.konverso.terminal().__typed` lists what
                                the terminal sent for them
  cells                         the terminal's rows: "ok N", then N lines of
                                "TEXT<TAB>ATTRS" (a PC attribute, two hex
                                digits, per cell)
  geometry                      "ok VIEWPORT LEFT RIGHT TOP BOTTOM KEYS ALL": the
                                terminal's box, how many key bar buttons lie
                                across the viewport whole, of how many
  insert TEXT                   TEXT as a phone's keyboard commits it
                                (Input.insertText) into the focused element
  compose TEXT                  TEXT as a composing keyboard types it: a
                                composition of TEXT, then committed
  eval JS                       "ok " and what the script returns
  cdp METHOD JSON               a DevTools protocol command (Input.insertText,
                                Input.imeSetComposition, Emulation....):
                                "ok " and its answer as JSON
  keys SELECTOR TEXT            keys into the element (\\r is Enter, \\b
                                Backspace), as one typing
  ax_log                        the accessibility tree's log regions: "ok " and
                                JSON, one object a region: its live setting
                                and its entries' text, in order
  screenshot PATH
  history                       quits the browser and reads the addresses its
                                profile's history kept (its History database):
                                "ok URL URL ..."
  quit

Chromium and chromedriver are found on PATH (or CHROMIUM, CHROMEDRIVER).
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

TIMEOUT = float(os.environ.get("AGENT_TIMEOUT", "20"))

# The cells of the terminal as PC attributes: ANSI colour numbers to the
# PC's order, bold as the bright half, blink as the attribute's top bit.
CELLS_JS = """
const t = window.konverso && window.konverso.terminal();
if (!t) return null;
const pc = [0, 4, 2, 6, 1, 5, 3, 7];
const b = t.buffer.active;
const rows = [];
for (let y = 0; y < t.rows; y++) {
  const line = b.getLine(b.viewportY + y);
  let text = '', attrs = '';
  for (let x = 0; x < t.cols; x++) {
    const c = line.getCell(x);
    let ch = c.getChars();
    if (ch === '' && c.getWidth() === 0) continue;
    text += ch === '' ? ' ' : ch;
    let fg = c.isFgDefault() ? -1 : c.isFgPalette() ? c.getFgColor() : -2;
    let bg = c.isBgDefault() ? -1 : c.isBgPalette() ? c.getBgColor() : -2;
    fg = fg >= 0 ? (pc[fg & 7] | (fg & 8)) : fg;
    bg = bg >= 0 ? (pc[bg & 7] | (bg & 8)) : bg;
    if (c.isInverse()) { const s = fg; fg = bg; bg = s; }
    if (fg < 0) fg = 7;
    if (bg < 0) bg = 0;
    if (c.isBold()) fg |= 8;
    const attr = (c.isBlink() ? 0x80 : 0) | ((bg & 7) << 4) | fg;
    attrs += attr.toString(16).padStart(2, '0');
  }
  rows.push(text + '\\t' + attrs);
}
return rows;
"""

SCREEN_JS = """
const t = window.konverso && window.konverso.terminal();
if (!t) return '';
const b = t.buffer.active;
let all = '';
for (let y = 0; y < t.rows; y++) all += b.getLine(b.viewportY + y).translateToString(true) + '\\n';
return all;
"""

GEOMETRY_JS = """
const s = document.querySelector('#terminal .xterm-screen');
if (!s) return null;
const r = s.getBoundingClientRect();
const w = window.innerWidth, h = window.innerHeight;
let keys = 0;
const all = document.querySelectorAll('#keys button');
for (const b of all) {
  const k = b.getBoundingClientRect();
  if (k.left >= 0 && k.right <= w + 0.5 && k.width >= 24 && k.height >= 24) keys++;
}
return [w, r.left, r.right, r.top, r.bottom, keys, all.length].map((v) => Math.round(v)).join(' ');
"""


def find(program, setting):
    path = os.environ.get(setting) or shutil.which(program)
    if not path:
        raise RuntimeError(program + " is not on PATH")
    return path


class Agent:
    def __init__(self):
        self.driver = None
        self.profile = None
        self.own_profile = False  # made here, removed with the browser

    def open(self, url, width, height, phone, profile=None):
        self.close()
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix="konverso-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find("chromium", "CHROMIUM")
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required",
                     "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)):
            options.add_argument(flag)
        # Chromium's sandbox does not start for root; users keep it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if phone:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": width, "height": height, "pixelRatio": 2.625,
                                  "touch": True},
                "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 7) Mobile"})
        service = Service(executable_path=find("chromedriver", "CHROMEDRIVER"))
        self.driver = webdriver.Chrome(options=options, service=service)
        self.driver.set_script_timeout(TIMEOUT)
        self.driver.get(url)
        return "ok"

    def until(self, probe, what):
        end = time.monotonic() + TIMEOUT
        last = None
        while time.monotonic() < end:
            last = probe()
            if last is True:
                return "ok"
            time.sleep(0.05)
        return "timeout " + what + ": " + repr(last)[-4000:]

    def text_of(self, selector):
        found = self.driver.find_elements(By.CSS_SELECTOR, selector)
        return found[0].text if found else None

    def wait_text(self, selector, text):
        return self.until(lambda: True if text in (self.text_of(selector) or "") else
                          self.text_of(selector), selector)

    def wait_screen(self, text):
        def probe():
            screen = self.driver.execute_script(SCREEN_JS)
            return True if text in screen else screen
        return self.until(probe, "screen")

    def click(self, selector):
        found = self.driver.find_elements(By.CSS_SELECTOR, selector)
        if not found:
            return "error no " + selector
        found[0].click()
        return "ok"

    def type(self, text):
        # What the terminal makes of the keys, for a test that misses one.
        self.driver.execute_script(
            "const t = window.konverso.terminal();"
            "if (t && !t.__typed) { t.__typed = []; t.onData((d) => t.__typed.push(d)); }")
        area = self.driver.find_element(By.CSS_SELECTOR, "#terminal textarea")
        cursor = ("const b = window.konverso.terminal().buffer.active;"
                  "return b.cursorX + ',' + b.cursorY;")
        for key in text.replace("\\r", "\n"):
            before = self.driver.execute_script(cursor)
            area.send_keys(key)
            answer = self.until(lambda: self.driver.execute_script(cursor) != before,
                                "the cursor after " + repr(key))
            if answer != "ok":
                return answer
        return "ok"

    def keys(self, selector, text):
        from selenium.webdriver.common.keys import Keys
        found = self.driver.find_elements(By.CSS_SELECTOR, selector)
        if not found:
            return "error no " + selector
        found[0].send_keys(text.replace("\\r", Keys.ENTER).replace("\\b", Keys.BACKSPACE))
        return "ok"

    def ax_log(self):
        # Every node of the tree, the ignored ones too: a text's node may
        # hang below an ignored one.
        tree = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        nodes = {n["nodeId"]: n for n in tree["nodes"]}

        def role(n):
            return (n.get("role") or {}).get("value")

        def texts(n):
            if role(n) in ("StaticText", "text"):
                return [(n.get("name") or {}).get("value", "")]
            out = []
            for c in n.get("childIds", []):
                if c in nodes:
                    out += texts(nodes[c])
            return out

        regions = []
        for n in tree["nodes"]:
            if role(n) != "log":
                continue
            live = ""
            for p in n.get("properties", []):
                if p.get("name") == "live":
                    live = p["value"].get("value")
            entries = ["".join(texts(nodes[c])) for c in n.get("childIds", []) if c in nodes]
            regions.append({"live": live, "name": (n.get("name") or {}).get("value", ""),
                            "entries": [e for e in entries if e]})
        return "ok " + json.dumps(regions)

    def insert(self, text, compose):
        # A phone's keyboard types where the focus is; a key bar that took
        # the focus from the terminal would leave it nowhere to type.
        focused = self.driver.execute_script(
            "const a = document.activeElement; return a ? a.tagName + '.' + a.className : '';")
        if "xterm-helper-textarea" not in focused:
            return "error the focus is on " + focused
        if compose:
            self.driver.execute_cdp_cmd("Input.imeSetComposition", {
                "text": text, "selectionStart": len(text), "selectionEnd": len(text)})
        self.driver.execute_cdp_cmd("Input.insertText", {"text": text})
        return "ok"

    def history(self):
        # Chromium writes the database whole when it ends.
        self.driver.quit()
        self.driver = None
        db = sqlite3.connect("file:" + os.path.join(self.profile, "Default", "History") +
                             "?mode=ro", uri=True)
        try:
            urls = [row[0] for row in db.execute("SELECT url FROM urls ORDER BY id")]
        finally:
            db.close()
        return "ok " + " ".join(urls)

    def close(self):
        if self.driver:
            self.driver.quit()
            self.driver = None
        if self.profile and self.own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)
        self.profile = None

    def handle(self, line):
        verb, _, rest = line.partition(" ")
        if verb == "open":
            url, width, height, phone, *profile = rest.split(" ")
            return self.open(url, int(width), int(height), phone == "1",
                             profile[0] if profile else None)
        if verb == "close":
            self.close()
            return "ok"
        if verb == "wait_text":
            selector, _, text = rest.partition(" ")
            return self.wait_text(selector, text)
        if verb == "wait_js":
            return self.until(lambda: self.driver.execute_script(rest), "the script")
        if verb == "wait_screen":
            return self.wait_screen(rest)
        if verb == "click":
            return self.click(rest)
        if verb == "type":
            return self.type(rest)
        if verb in ("insert", "compose"):
            return self.insert(rest, verb == "compose")
        if verb == "cells":
            rows = self.driver.execute_script(CELLS_JS) or []
            return "ok %d\n%s" % (len(rows), "\n".join(rows))
        if verb == "geometry":
            return "ok " + str(self.driver.execute_script(GEOMETRY_JS))
        if verb == "eval":
            return "ok " + str(self.driver.execute_script(rest))
        if verb == "cdp":
            method, _, params = rest.partition(" ")
            return "ok " + json.dumps(self.driver.execute_cdp_cmd(method, json.loads(params or "{}")))
        if verb == "keys":
            selector, _, text = rest.partition(" ")
            return self.keys(selector, text)
        if verb == "ax_log":
            return self.ax_log()
        if verb == "history":
            return self.history()
        if verb == "screenshot":
            self.driver.save_screenshot(rest)
            return "ok"
        return "error unknown command " + verb


def main():
    agent = Agent()
    try:
        for line in sys.stdin:
            line = line.rstrip("\n")
            if line == "quit":
                break
            try:
                answer = agent.handle(line)
            except Exception as e:  # the test reads why, one line
                answer = "error " + (type(e).__name__ + ": " + str(e)).replace("\n", " ")[:2000]
            sys.stdout.write(answer + "\n")
            sys.stdout.flush()
    finally:
        agent.close()


if __name__ == "__main__":
    main()
