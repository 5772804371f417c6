"""The node page in a real browser: headless Chromium loads it from a
file:// URL without a console error, shows the first level of the route
tree, shows a node's children once its summary is clicked, marks the loop
on its node only, follows the loop list's links (also into levels the
script unfolds), filters the tree by the search box, shows the counts,
lists, index and first levels with scripts disabled, and leaves
screenshots (light, dark, print, a large tree) in the artifact directory.
The browser is driven through the DevTools protocol over
--remote-debugging-pipe (fds 3 and 4).

    python3 page_in_browser.py PROGRAM ARTIFACT_DIR
"""

import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import route_fixtures as rf  # noqa: E402

TIMEOUT = 60


class DevTools:
    def __init__(self, browser_binary, profile):
        # The browser reads commands on fd 3 and writes replies on fd 4. The
        # child's ends are first moved to 10 and above, so that placing them
        # on 3 and 4 cannot overwrite one with the other.
        child_in, self.to_browser = os.pipe()
        self.from_browser, child_out = os.pipe()
        child_in, child_out = moved_high(child_in), moved_high(child_out)

        def attach_pipes():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)
            os.close(child_in)
            os.close(child_out)
            # The parent's own ends, unless the two above replaced them.
            for fd in (self.to_browser, self.from_browser):
                if fd > 4:
                    os.close(fd)

        args = [browser_binary, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--remote-debugging-pipe",
                f"--user-data-dir={profile}", "--window-size=1000,800", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, preexec_fn=attach_pipes, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(child_in)
        os.close(child_out)
        self.next_id = 0
        self.buffer = b""
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        wanted = self.next_id
        while True:
            reply = self.receive()
            if reply.get("id") == wanted:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def receive(self):
        deadline = time.time() + TIMEOUT
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.from_browser], [], [], max(0, deadline - time.time()))
            if not ready:
                raise TimeoutError("the browser did not answer")
            data = os.read(self.from_browser, 1 << 20)
            if not data:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += data
        raw, self.buffer = self.buffer.split(b"\0", 1)
        message = json.loads(raw)
        if "method" in message:
            self.events.append(message)
        return message

    def wait_for_event(self, method):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            for event in self.events:
                if event["method"] == method:
                    return event
            self.receive()
        raise TimeoutError(f"no {method}")

    def close(self):
        try:
            self.send("Browser.close")
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


def moved_high(fd):
    """fd moved to a number of 10 or above."""
    import fcntl
    high = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return high


def console_errors(events):
    errors = []
    for event in events:
        params = event.get("params", {})
        if event["method"] == "Runtime.exceptionThrown":
            errors.append(params.get("exceptionDetails", {}).get("text", "exception"))
        elif event["method"] == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            errors.append(str(params.get("args")))
        elif event["method"] == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            errors.append(params["entry"].get("text", ""))
    return errors


def evaluate(tools, session, expression):
    result = tools.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    if "exceptionDetails" in result:
        raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
    return result["result"].get("value")


# Whether a system's name is shown: content of a folded details element keeps
# its boxes but is not rendered, which checkVisibility tells.
VISIBLE = "(text => [...document.querySelectorAll('.name')].filter(e => e.textContent === text)" \
          ".some(e => e.checkVisibility() && e.getClientRects().length > 0))"


def make_page(program, work, root=None, name="node"):
    day = rf.today_day_number()
    if root is None:
        root = rf.worked_example(day)
        # A loop: 2:5020/52 reached again through 2:5030/1, and a system
        # behind it that is no loop.
        root.children[1].children.append(rf.Node(b"2:5020/52", day, children=[rf.Node(b"2:5020/99", day)]))
    node = os.path.join(work, name)
    cfg = rf.write_node(node, root, statistics="transit.log")
    with open(os.path.join(node, "netmail", "transit.log"), "w") as f:
        f.write("2:5020/10             04 Apr 98  23:59:01 -         90 s (      0:01:30) [0000005A]\n"
                "2:463/68              03 Apr 98  10:00:00 - ( 1 d  2:03:04) [00016E58]\n")
    page = os.path.join(node, "public", "index.html")
    os.makedirs(os.path.dirname(page))
    result = subprocess.run([program, "--html", page, cfg], cwd=node, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"--html failed: {result.stderr!r}")
    return page


# The computed colour and weight of the first name with this text.
STYLE = "(text => { const e = [...document.querySelectorAll('.name')].find(e => e.textContent === text);" \
        " const s = getComputedStyle(e); return s.color + ' ' + s.fontWeight; })"


def click(tools, session, selector_expression):
    """A real mouse click on the element the expression finds."""
    box = evaluate(tools, session, f"(() => {{ const e = {selector_expression}; e.scrollIntoView({{block: 'center'}});"
                                   " const r = e.getBoundingClientRect(); return [r.left + 5, r.top + r.height / 2]; })()")
    for kind in ("mousePressed", "mouseReleased"):
        tools.send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                "clickCount": 1}, session)
    time.sleep(0.2)


def screenshot(tools, session, path):
    shot = tools.send("Page.captureScreenshot", {"format": "png"}, session)
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


def open_page(tools, session, page):
    tools.events.clear()
    tools.send("Page.navigate", {"url": "file://" + page}, session)
    tools.wait_for_event("Page.loadEventFired")


def check_large_page(tools, session, check, page, artifacts):
    """A tree too large for lists: loops below the listed levels are reached
    through the loop list, a folded branch unfolds from the data."""
    open_page(tools, session, page)
    deep = evaluate(tools, session, "[...document.querySelectorAll('#loops + ol a')].map(a => a.getAttribute('href'))"
                                    ".find(h => !document.getElementById(h.slice(1)))")
    check(deep is not None, "some loop lies below the listed levels")
    if deep:
        click(tools, session, f"document.querySelector('#loops + ol a[href=\"{deep}\"]')")
        check(evaluate(tools, session, f"(e => !!e && e.classList.contains('target') && e.checkVisibility())"
                                       f"(document.getElementById('{deep[1:]}'))"), "the loop link unfolds its node")
        check(evaluate(tools, session, f"document.getElementById('{deep[1:]}').querySelector('.name.loop') !== null"),
              "the unfolded node is marked as a loop")
    # A folded branch of the last listed level, its ancestors opened.
    at = evaluate(tools, session, "(d => { for (let e = d.parentElement; e; e = e.parentElement)"
                                  " if (e.tagName === 'DETAILS') e.open = true; return d.dataset.at; })"
                                  "(document.querySelector('details[data-at]:not([open])'))")
    folded = f"document.querySelector('#n{at} > details > summary')"
    click(tools, session, folded)
    check(evaluate(tools, session, f"document.getElementById('n{at}').querySelectorAll(':scope > details > ul > li')"
                                   ".length > 0"), "a folded branch unfolds from the data")
    screenshot(tools, session, os.path.join(artifacts, "large-page.png"))


def main():
    program = os.path.abspath(sys.argv[1])
    artifacts = os.path.abspath(sys.argv[2])
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("SKIP: chromium is not installed")
        return 77
    os.makedirs(artifacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tarnwick-page-")
    failures = []
    tools = None
    try:
        page = make_page(program, work)
        day = rf.today_day_number()
        large = make_page(program, work, rf.generated_tree(20000, day, seed=5, pool_size=3000, max_age=80), "large")
        tools = DevTools(browser, os.path.join(work, "profile"))
        target = tools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            tools.send(f"{domain}.enable", session=session)
        tools.events.clear()
        tools.send("Page.navigate", {"url": "file://" + page}, session)
        tools.wait_for_event("Page.loadEventFired")

        def check(condition, what):
            if not condition:
                failures.append(what)
                print("FAIL:", what)

        check(evaluate(tools, session, f"{VISIBLE}('2:5020/10')"), "first level shown")
        check(evaluate(tools, session, f"{VISIBLE}('2:5030/1')"), "second first-level node shown")
        check(not evaluate(tools, session, f"{VISIBLE}('2:463/68')"), "deeper levels folded at first")
        check(evaluate(tools, session, "document.querySelectorAll('.name.loop').length") == 1, "the loop is marked")
        loop_style = evaluate(tools, session, f"{STYLE}('2:5030/1')")
        check(evaluate(tools, session, f"{STYLE}('2:5020/99')") == evaluate(tools, session, f"{STYLE}('2:5030/1')")
              and evaluate(tools, session, f"{STYLE}('2:5020/99')") != evaluate(
                  tools, session, "(() => { const s = getComputedStyle(document.querySelector('.name.loop'));"
                                  " return s.color + ' ' + s.fontWeight; })()"),
              f"the system behind the loop is styled as any other ({loop_style})")
        check(evaluate(tools, session, "document.querySelectorAll('svg rect').length") == 10, "histogram drawn")
        check(evaluate(tools, session, "document.querySelectorAll('[src], link, img, iframe').length") == 0,
              "nothing loaded from elsewhere")

        # A real click on the summary of 2:5020/10.
        box = evaluate(tools, session, "(() => { const s = [...document.querySelectorAll('summary')].find("
                                       "s => s.querySelector('.name').textContent === '2:5020/10');"
                                       " const r = s.getBoundingClientRect();"
                                       " return [r.left + 10, r.top + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            tools.send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                    "clickCount": 1}, session)
        check(evaluate(tools, session, f"{VISIBLE}('2:463/68')"), "expanding 2:5020/10 shows 2:463/68")
        check(not evaluate(tools, session, f"{VISIBLE}('2:460/58.1')"), "its own children stay folded")

        # The loop list's link reaches the loop's node.
        click(tools, session, "document.querySelector('#loops + ol a')")
        check(evaluate(tools, session, "(e => e.classList.contains('target') && e.checkVisibility())"
                                       "(document.querySelector(document.querySelector('#loops + ol a')"
                                       ".getAttribute('href')))"), "the loop link shows its node")

        # The search box filters the tree.
        click(tools, session, "document.querySelector('#search-box input')")
        tools.send("Input.insertText", {"text": "58.1"}, session)
        time.sleep(0.6)
        check(evaluate(tools, session, f"{VISIBLE}('2:460/58.1')"), "the search shows the system found")
        check(not evaluate(tools, session, f"{VISIBLE}('2:5030/1')"), "the search hides the others")
        check(evaluate(tools, session, "document.querySelector('#search-box output').textContent")
              == "1 place matches", "the search says what it found")
        screenshot(tools, session, os.path.join(artifacts, "node-page-search.png"))
        evaluate(tools, session, "(i => { i.value = ''; i.dispatchEvent(new Event('input')); })"
                                 "(document.querySelector('#search-box input'))")
        time.sleep(0.4)
        check(evaluate(tools, session, f"{VISIBLE}('2:5030/1')"), "an empty search shows the tree again")
        # A link followed while a search filters the tree shows its place:
        # the loop link again, whose place is already in the address bar.
        click(tools, session, "document.querySelector('#search-box input')")
        tools.send("Input.insertText", {"text": "58.1"}, session)
        time.sleep(0.6)
        click(tools, session, "document.querySelector('#loops + ol a')")
        check(evaluate(tools, session, "(e => e.classList.contains('target') && e.checkVisibility())"
                                       "(document.querySelector(document.querySelector('#loops + ol a')"
                                       ".getAttribute('href')))"), "a link followed during a search shows its node")
        check(evaluate(tools, session, "document.querySelector('#search-box input').value") == "",
              "following a link ends the search")

        shot = tools.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True}, session)
        with open(os.path.join(artifacts, "node-page.png"), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        shutil.copy(page, os.path.join(artifacts, "node-page.html"))
        for media, features in (("screen", [{"name": "prefers-color-scheme", "value": "dark"}]), ("print", [])):
            tools.send("Emulation.setEmulatedMedia", {"media": media, "features": features}, session)
            screenshot(tools, session, os.path.join(artifacts, f"node-page-{media}-{'dark' if features else 'plain'}.png"))
        tools.send("Emulation.setEmulatedMedia", {"media": "", "features": []}, session)

        check_large_page(tools, session, check, large, artifacts)

        # Without scripts: the counts, the lists, the index and the first
        # level are there, the search box is not.
        tools.send("Emulation.setScriptExecutionDisabled", {"value": True}, session)
        open_page(tools, session, page)
        check(evaluate(tools, session, "document.querySelector('ul.counts').innerText.includes('1 loop')"),
              "no scripts: the counts")
        check(evaluate(tools, session, "document.querySelectorAll('#loops + ol a').length") == 1, "no scripts: loops")
        check(evaluate(tools, session, "document.querySelectorAll('#index li').length") == 6, "no scripts: index")
        check(evaluate(tools, session, f"{VISIBLE}('2:5020/10')"), "no scripts: the first level")
        check(not evaluate(tools, session, "document.getElementById('search-box').checkVisibility()"),
              "no scripts: no search box")
        screenshot(tools, session, os.path.join(artifacts, "node-page-no-scripts.png"))
        tools.send("Emulation.setScriptExecutionDisabled", {"value": False}, session)
        # Late messages (a favicon, say) still count.
        time.sleep(0.5)
        tools.send("Runtime.evaluate", {"expression": "1"}, session)
        errors = console_errors(tools.events)
        check(errors == [], f"console errors: {errors}")
    finally:
        if tools is not None:
            tools.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("page checked in", browser, "; screenshot in", artifacts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
