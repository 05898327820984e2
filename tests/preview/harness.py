"""What the preview's tests and bench share: a preview started under Wine and
ended as a user ends it (SIGINT, as Ctrl-C), its HTTP API spoken over plain
sockets, and Debian's Chromium, headless, driven by Selenium.

Nothing is left behind: the preview is ended (and killed, should it not
end), the browser quit and its profile folder removed."""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "render"))
import check_render  # noqa: E402  (the needle and icon rules, read from the modules)


class Preview:
    """`gaugehost preview ARGS` under Wine; `command` runs the host."""

    def __init__(self, command, arguments, log_path):
        self.command, self.arguments, self.log_path = command, arguments, log_path
        self.process = None
        self.url = None

    def __enter__(self):
        self.log = open(self.log_path, "w+")
        self.process = subprocess.Popen(self.command + ["preview"] + self.arguments,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        deadline = time.time() + 60
        while time.time() < deadline:
            first = self.output().split("\n", 1)[0]
            if re.fullmatch(r"http://127\.0\.0\.1:[0-9]+/", first):
                self.url = first
                self.port = int(first.rsplit(":", 1)[1].strip("/"))
                break
            if self.process.poll() is not None:
                raise RuntimeError(f"the preview's first line: expected its address but got an exit ({self.process.returncode}):\n"
                                   + self.output())
            time.sleep(0.1)
        else:
            raise RuntimeError("the preview's first line: expected its address within 60 s but got none:\n" + self.output())
        page = self.get("/")
        found = re.search(r'name="preview-token" content="([0-9a-f]{32})"', page.body.decode())
        if not found:
            raise RuntimeError("the page: expected a preview-token meta tag but got none")
        self.token = found.group(1)
        # The page is served before the modules are loaded; the engine's
        # first view comes once they are.
        wait_until("the preview's first state",
                   lambda: json.loads(self.get("/api/state").body)["state"] is not None, timeout=60)
        return self

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends it as Ctrl-C does; its exit code (None when it had to be killed)."""
        if self.process is None or self.process.poll() is not None:
            return None if self.process is None else self.process.returncode
        self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def __exit__(self, *exc):
        self.stop()
        self.log.close()

    # --- HTTP -------------------------------------------------------------------

    def request(self, method, path, body=None, headers=None, timeout=15):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            sent = {"Host": f"127.0.0.1:{self.port}"}
            if body is not None:
                sent["Content-Type"] = "application/json"
            sent.update(headers or {})
            connection.request(method, path, body=body, headers=sent)
            response = connection.getresponse()
            response.body = response.read()
            return response
        finally:
            connection.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def state(self):
        return json.loads(self.get("/api/state").body)["state"]

    def act(self, path, fields=None):
        response = self.request("POST", path, body=json.dumps(fields or {}),
                                headers={"X-Preview-Token": self.token})
        if response.status != 200:
            raise RuntimeError(f"POST {path} {fields}: expected status 200 but got {response.status} {response.body!r}")
        return json.loads(response.body)

    def frame(self, after=0):
        response = self.get(f"/api/frame.png?after={after}")
        return int(response.getheader("X-Frame")), response.body

    def raw(self, data, timeout=10, read=True):
        """Sends bytes as they are; what came back before the server closed
        or `timeout` passed."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            if not read:
                return b""
            got = b""
            try:
                while not self.whole_reply(got):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    got += chunk
            except socket.timeout:
                pass
            return got

    @staticmethod
    def whole_reply(data):
        """Whether `data` holds a reply's head and all the body it announces."""
        end = data.find(b"\r\n\r\n")
        if end < 0:
            return False
        found = re.search(rb"\r\ncontent-length: *(\d+)", data[:end].lower())
        return found is not None and len(data) >= end + 4 + int(found.group(1))


def stopped_and_reported(where, preview, problems):
    """Stops the preview, wants exit 0 at SIGINT, prints each problem as
    "WHERE: ..." (and the preview's last output when there are any) and the
    closing line; the test's exit code."""
    code = preview.stop()
    if code != 0:
        problems.append(f"the preview's exit at SIGINT: expected 0 but got {code}")
    for problem in problems:
        print(f"{where}: {problem}")
    if problems:
        print(preview.output()[-3000:])
    print(f"{where}: {'ok' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


def processes_holding(*words):
    """{pid: command line} of this machine's processes whose command line
    holds every one of `words` (a preview's supervisor and worker are found
    by the path of the panel they play)."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if all(word in line for word in words):
            found[int(name)] = line
    return found


def wait_until(what, condition, timeout=20, every=0.1):
    """condition() until it is true (returned), or fails naming `what`."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        last = condition()
        if last:
            return last
        time.sleep(every)
    raise AssertionError(f"{what}: expected within {timeout} s but got a time-out")


# --- pictures ---------------------------------------------------------------------

def decode_png(data):
    """8-bit RGB or RGBA, not interlaced, as a check_render.Picture of RGB."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"the picture's signature: expected a PNG's but got {data[:8]!r}")
    at, compressed = 8, []
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"the PNG's format: expected 8-bit RGB or RGBA without interlace but got depth {depth}, colour {colour}, interlace {interlace}")
        elif kind == b"IDAT":
            compressed.append(body)
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(compressed))
    stride = channels * width
    rows, previous = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(raw[start], line, previous, channels)
        previous = bytes(line)
        rows.append(previous if channels == 3 else
                    b"".join(previous[i:i + 3] for i in range(0, stride, 4)))
    return check_render.Picture(width, height, rows)


def unfilter(kind, line, previous, bpp):
    if kind == 1:
        for i in range(bpp, len(line)):
            line[i] = (line[i] + line[i - bpp]) & 0xFF
    elif kind == 2:
        for i in range(len(line)):
            line[i] = (line[i] + previous[i]) & 0xFF
    elif kind == 3:
        for i in range(len(line)):
            left = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
    elif kind == 4:
        for i in range(len(line)):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    elif kind != 0:
        raise ValueError(f"a PNG row filter: expected 0..4 but got {kind}")


def crop(picture, x, y, width, height):
    return check_render.Picture(width, height,
                                [picture.rows[y + row][3 * x:3 * (x + width)] for row in range(height)])


# --- the browser --------------------------------------------------------------------

def chromium_path():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("PATH: expected a chromium (tools/install-deps.sh installs Debian's) but got none")


class Browser:
    """Headless Chromium under Selenium, its own fresh profile."""

    def __init__(self, width=1600, height=1200):
        self.width, self.height = width, height

    def __enter__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="gaugehost-preview-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium_path()
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={self.profile}",
                     f"--window-size={self.width},{self.height}", "--hide-scrollbars",
                     "--force-device-scale-factor=1", "--font-render-hinting=none"):
            options.add_argument(flag)
        # Chromium will not start as root without it; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        self.service = Service(executable_path=driver_path)
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_script_timeout(30)
        return self

    def __exit__(self, *exc):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
            left = subprocess.run(["pgrep", "-f", self.profile], capture_output=True, text=True)
            if left.stdout.strip():
                for pid in left.stdout.split():
                    os.kill(int(pid), signal.SIGKILL)
                raise AssertionError(f"browser processes after quit: expected none but got {left.stdout.split()}")

    def shown_tile(self, instance):
        """The picture the page shows for an instance right now, decoded from
        the very bytes it got, with the frame it came in."""
        import base64
        got = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const tile = document.querySelector(`#panel canvas.tile[data-instance="${arguments[0]}"]`);
            if (!tile || !tile.png) { done(null); return; }
            const frame = Number(tile.dataset.frame);
            tile.png.arrayBuffer().then(buffer => {
              let text = '';
              const bytes = new Uint8Array(buffer);
              for (let i = 0; i < bytes.length; i += 8192)
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
              done([btoa(text), frame]);
            }).catch(() => done(null));
        """, instance)
        if got is None:
            return None, None
        return decode_png(base64.b64decode(got[0])), got[1]

    def stats(self):
        return self.driver.execute_script("return window.previewStats")
