#!/usr/bin/env python3
"""The sketch window under Xvfb with real mouse and key events: draw two
strokes, select one, drag the box's centre handle, save, undo, save, reopen,
save; the saved files are read back with `sketch --render`. Unsaved work is
marked in the title and neither Ctrl+O nor Ctrl+Q throws it away unasked; the
question names what would be lost; the status line shows a long message whole,
on two lines inside the window; no message bus is left running after it quits. The ink is thinner at a stroke's ends than
at its middle, and a stroke that ends where it began shows no seam."""

import math

import os
import struct
import shutil
import subprocess
import sys
import tempfile
import time
import zlib


def png_pixels(path):
    """Width, height and rows of RGBA (or RGB) bytes of an 8-bit PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, channels = 8, b"", 0, 0, 4
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8] == 8 and body[12] == 0, "8-bit, not interlaced"
            channels = {2: 3, 6: 4}[body[9]]
        elif kind == b"IDAT":
            idat += body
    raw, stride, rows, prev = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def ink_near(png, x, y, reach=12):
    """Whether dark pixels lie within `reach` points of (x, y) (the render is at the screen's scale)."""
    width, height, ch, rows = png
    scale = width / 375.0
    for yy in range(int((y - reach) * scale), int((y + reach) * scale)):
        for xx in range(int((x - reach) * scale), int((x + reach) * scale), 2):
            if 0 <= yy < height and 0 <= xx < width and rows[yy][xx * ch] < 100:
                return True
    return False


def darkness(png, x, y):
    """How much ink covers the pixel at (x, y) points, 0 (paper) to about 1 (the ink's colour)."""
    width, height, ch, rows = png
    scale = width / 375.0
    xx, yy = int(x * scale), int(y * scale)
    if not (0 <= xx < width and 0 <= yy < height):
        return 0.0
    return max(0.0, (255 - rows[yy][xx * ch]) / (255 - 20.0))


def thickness(png, x, y_from, y_to):
    """The ink's thickness in points down the column at x between two heights (coverage summed)."""
    scale = png[0] / 375.0
    return sum(darkness(png, x, y / scale) for y in range(int(y_from * scale), int(y_to * scale))) / scale


class Log:
    """A program's log file, read as it grows. The program says in it when a state is reached ("Shown: …",
    "Saved …"); the test acts, then waits for the line that follows the action: only lines written after
    the action count. The time limit is only a safety net."""

    LIMIT = 240  # seconds a wait may take before the state counts as never coming

    def __init__(self, path, program):
        self.path, self.program = path, program

    def text(self, start=0):
        with open(self.path, "rb") as f:
            f.seek(start)
            return f.read().decode("utf-8", "replace")

    def mark(self):
        return os.path.getsize(self.path)

    def wait_for(self, line, start, times=1):
        """Whether `line` was written `times` times past `start` before the program ended or the limit."""
        until = time.monotonic() + self.LIMIT
        while self.text(start).count(line) < times:
            if time.monotonic() > until or self.program.poll() is not None:
                return self.text(start).count(line) >= times
            time.sleep(0.05)
        return True


def screen_pixels(path):
    """The virtual display's screen from its frame buffer file (XWD, 32 bits a pixel, least significant byte
    first): width, height, bytes a row and the pixel bytes (blue, green, red, unused)."""
    data = open(path, "rb").read()
    f = struct.unpack(">25I", data[:100])
    header, width, height, stride, colours = f[0], f[4], f[5], f[12], f[19]
    return width, height, stride, data[header + 12 * colours:]


def buses_for(display):
    """The message-bus daemons that carry `display` in their environment: one a program had started for
    the display (through the window system's input methods) outlives the program."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open("/proc/%s/comm" % pid).read().strip() != "dbus-daemon":
                continue
            environ = open("/proc/%s/environ" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        if ("DISPLAY=" + display).encode() in environ:
            found.append(int(pid))
    return found


def main():
    sketch = sys.argv[1]
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("Xvfb and xdotool come with scripts/setup")
        return 77
    tmp = tempfile.mkdtemp(prefix="sketch-test-")
    drawing, log_path = os.path.join(tmp, "drawing.sketch"), os.path.join(tmp, "log")
    log_file = open(log_path, "w")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-fbdir", tmp],
                            pass_fds=[write_fd], stdout=log_file, stderr=log_file)
    os.close(write_fd)
    display = ":" + os.read(read_fd, 16).decode().strip()
    # The window says at the info level what it shows ("Shown: …"), as well as what it saved and opened.
    env = dict(os.environ, DISPLAY=display, WEMBLE_DATA_DIR=tmp, WEMBLE_CONFIG_DIR=tmp, WEMBLE_LOG="info")
    env.pop("WEMBLE_HEADLESS", None)
    # As under xvfb-run or over ssh: no session bus of the desktop's.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    app = subprocess.Popen([sketch, drawing], env=env, stdout=log_file, stderr=log_file)
    log = Log(log_path, app)

    def xdo(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, timeout=Log.LIMIT, stdout=subprocess.PIPE)

    # The window shows the phone's screen from just above its top safe-area edge (47 points on the default
    # phone) less the status bar's 24: a point at device y lies at window y - TOP.
    TOP = 47 - 24

    # The window takes the input in the order it was given: a stroke is drawn before the next key is read.
    # Waits are for what the window says or shows after an action, never for a time.
    def drag(points, pause=0.02):
        # One xdotool for the whole stroke, paced as a hand moves (a program started per move is slow on a
        # busy machine).
        args = ["mousemove", "--window", win, str(points[0][0]), str(points[0][1] - TOP), "mousedown", "1"]
        for x, y in points[1:]:
            args += ["mousemove", "--window", win, str(x), str(y - TOP), "sleep", str(pause)]
        xdo(*args, "mouseup", "1")

    def key(k):
        xdo("key", "--window", win, k)

    def quit_key(k):
        """Presses a key that closes the window: the window may be gone before the key's release is sent,
        and xdotool then fails on it; whether the program quit is read from the program."""
        subprocess.run(["xdotool", "key", "--window", win, k], env=env, timeout=Log.LIMIT,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def step(what):
        """Says what the test does next (seen in the output when the test is stopped from outside)."""
        print("%.1f s: %s" % (time.monotonic() - began, what), flush=True)

    def key_for(k, line, times=1):
        """Presses `k` and waits until the window has said `line` (`times` times) since."""
        step("%s, then waiting for %r" % (k, line))
        start = log.mark()
        key(k)
        if not log.wait_for(line, start, times):
            raise RuntimeError("after %s, no %r in the log:\n%s" % (k, line, log.text()))

    def save(name):
        key_for("ctrl+s", "Saved ")
        out = os.path.join(tmp, name)
        subprocess.run([sketch, "--render", drawing, out], check=True, timeout=Log.LIMIT)
        return out

    def find_window():
        # The window the desktop shows is the one there after the first frame: the first one may be replaced
        # while the program sets up its drawing surface.
        if not log.wait_for("Window host: first frame shown", 0):
            raise RuntimeError("the window drew nothing:\n" + log.text())
        # The search reads the name of every window; one the toolkit makes and closes again meanwhile
        # (a busy machine shows it) ends that search with BadWindow. Search again until ours is there.
        until = time.monotonic() + Log.LIMIT
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "sketch$"], env=env,
                                   timeout=Log.LIMIT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[-1]  # the topmost
            if time.monotonic() > until or app.poll() is not None:
                raise RuntimeError("no sketch window: " + found.stderr.strip())
            time.sleep(0.1)

    def title():
        return subprocess.run(["xdotool", "getwindowname", win], env=env, timeout=Log.LIMIT, stdout=subprocess.PIPE,
                              text=True).stdout.strip()

    def title_soon(wanted):
        """The window's title once it is `wanted` (the desktop gets a new title with the next frame), or the
        last one seen at the limit."""
        until = time.monotonic() + Log.LIMIT
        seen = title()
        while seen != wanted and time.monotonic() < until and app.poll() is None:
            time.sleep(0.05)
            seen = title()
        return seen

    began = time.monotonic()
    failures = []
    try:
        step("waiting for the window")
        win = find_window()
        if not log.wait_for("Shown: ", 0):
            raise RuntimeError("the drawing was never shown:\n" + log.text())
        xdo("windowfocus", "--sync", win)
        step("drawing, selecting and moving")
        drag([(60 + 10 * i, 200) for i in range(25)])                     # stroke A, level at y = 200
        drag([(80 + 8 * i, 500 + (i % 2)) for i in range(20)])            # stroke B at y = 500
        # A wave level at both ends and at its middle, and a loop ending where it began.
        drag([(60 + 4 * i, round(740 - 15 * math.cos(math.pi * i / 30))) for i in range(61)])
        drag([(round(300 + 40 * math.cos(math.pi * i / 24)), round(430 + 40 * math.sin(math.pi * i / 24)))
              for i in range(49)])
        # A drawing never saved: Ctrl+O has no file to open, so it says so, asks nothing, loses nothing.
        start = log.mark()
        key_for("ctrl+o", "Not opened: ")
        asked_new = "Shown: " in log.text(start)
        # The status line says all of it ("Not opened: cannot read …/drawing.sketch", wider than the window):
        # its text runs onto a second line inside the window rather than ending in an ellipsis. Read at the
        # lines' left ends, left of the strokes.
        step("reading the status line")
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", win], env=env, timeout=Log.LIMIT, stdout=subprocess.PIPE,
            text=True).stdout.split())
        wx, wy, ww, wh = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        until, status_rows = time.monotonic() + Log.LIMIT, []
        while time.monotonic() < until:
            width, height, stride, px = screen_pixels(os.path.join(tmp, "Xvfb_screen0"))
            status_rows = [y for y in range(max(wy, wy + wh - 80), min(height, wy + wh))
                           if any(px[y * stride + 4 * x + 1] < 140 for x in range(wx + 8, wx + 50))]
            if status_rows and status_rows[-1] - status_rows[0] > 20:
                break
            time.sleep(0.1)
        if not status_rows or status_rows[-1] - status_rows[0] <= 20 or status_rows[-1] >= wy + wh - 1:
            failures.append("the status line does not show its whole message inside the window (text rows %s)"
                            % (status_rows[:1] + status_rows[-1:]))
        xdo("mousemove", "--window", win, "150", str(200 - TOP), "click", "1")  # select A
        drag([(180, 200)] + [(180, 200 + 15 * i) for i in range(1, 11)])  # its centre handle, 150 down
        moved = png_pixels(save("moved.png"))
        key("ctrl+z")                                                      # the drag is undone
        undone_path = save("undone.png")
        undone = png_pixels(undone_path)
        key_for("ctrl+o", "Opened ")
        reopened_path = save("reopened.png")
        saved_name = "drawing.sketch \u2014 sketch"
        step("reading the title")
        saved_title = title_soon(saved_name)
        # A stroke after the last save: marked, kept through Ctrl+O and Ctrl+Q (each asks; Escape cancels).
        drag([(60 + 10 * i, 650) for i in range(25)])
        step("drawing a stroke and reading the title")
        unsaved_title = title_soon("*" + saved_name)
        key_for("ctrl+o", "Shown: Revert to the saved drawing.sketch?")  # whether to throw the changes away
        key_for("Escape", "Hidden: ")
        step("ctrl+q, then waiting for the question")
        start = log.mark()
        key("ctrl+q")
        if not log.wait_for("Shown: ", start):  # it asks, and does not quit
            failures.append("Ctrl+Q quit with unsaved changes without asking")
        else:
            key_for("Escape", "Hidden: ")
            if not ink_near(png_pixels(save("kept.png")), 150, 650):
                failures.append("the stroke drawn after the last save was lost by Ctrl+O")
            quit_key("ctrl+q")
        step("waiting for the window to quit")
        app.wait(timeout=Log.LIMIT)
        said = log.text()
        left = buses_for(display)
        if left:
            failures.append("the window left a message bus running after it quit (dbus-daemon %s)" % left)
        if saved_title != saved_name or unsaved_title != "*" + saved_title:
            failures.append("the title does not mark unsaved changes: %r then %r" % (saved_title, unsaved_title))
        if not (ink_near(moved, 150, 350) and not ink_near(moved, 150, 200)):
            failures.append("the drag did not move stroke A down")
        if not (ink_near(undone, 150, 200) and not ink_near(undone, 150, 350)):
            failures.append("undo did not bring stroke A back")
        if not (ink_near(moved, 150, 500) and ink_near(undone, 150, 500)):
            failures.append("stroke B is missing")
        if asked_new:
            failures.append("Ctrl+O on a drawing never saved asked a question with no file to open")
        ends, middle = thickness(moved, 61, 715, 765), thickness(moved, 180, 715, 765)
        if not (6 < middle < 10 and ends < 0.9 * middle):
            failures.append("the wave is %.2f points thick at its start, %.2f at its middle" % (ends, middle))
        # The loop is as thick all round: where two ends met, it would be thinner (and seamed).
        def across(angle):
            c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
            return sum(darkness(moved, 300 + (30 + i / 10) * c, 430 + (30 + i / 10) * s) for i in range(200)) / 10
        round_loop = [across(a) for a in range(360)]
        usual = sorted(round_loop)[180]
        thin = [a for a in range(360) if round_loop[a] < 0.9 * usual]
        if not 6 < usual < 10 or thin:
            failures.append("the loop is %.2f points thick, thinner at the angles %s" % (usual, thin))
        if open(undone_path, "rb").read() != open(reopened_path, "rb").read():
            failures.append("the reopened file renders differently")
        if "Opened" not in said or said.count("Saved") != 4:
            failures.append("the window did not report its saves and the reopen: " + said)
        for f in failures:
            print("FAIL:", f)
        print("renders in", tmp)
        return 1 if failures else 0
    finally:
        if app.poll() is None:
            app.kill()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
