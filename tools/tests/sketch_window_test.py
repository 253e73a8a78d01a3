#!/usr/bin/env python3
"""The sketch window under Xvfb with real mouse and key events: draw two
strokes, select one, drag the box's centre handle, save, undo, save, reopen,
save; the saved files are read back with `sketch --render`. Unsaved work is
marked in the title and neither Ctrl+O nor Ctrl+Q throws it away unasked."""

import os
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


def main():
    sketch = sys.argv[1]
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("Xvfb and xdotool come with scripts/setup")
        return 77
    tmp = tempfile.mkdtemp(prefix="sketch-test-")
    drawing, log = os.path.join(tmp, "drawing.sketch"), open(os.path.join(tmp, "log"), "w")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=log, stderr=log)
    os.close(write_fd)
    display = ":" + os.read(read_fd, 16).decode().strip()
    env = dict(os.environ, DISPLAY=display, WEMBLE_DATA_DIR=tmp, WEMBLE_CONFIG_DIR=tmp)
    env.pop("WEMBLE_HEADLESS", None)
    app = subprocess.Popen([sketch, drawing], env=env, stdout=log, stderr=subprocess.PIPE, text=True)

    def xdo(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, timeout=60, stdout=subprocess.PIPE)

    # The window shows the phone's screen from just above its top safe-area edge (47 points on the default
    # phone) less the status bar's 24: a point at device y lies at window y - TOP.
    TOP = 47 - 24

    def drag(points, pause=0.02):
        xdo("mousemove", "--window", win, str(points[0][0]), str(points[0][1] - TOP), "mousedown", "1")
        for x, y in points[1:]:
            xdo("mousemove", "--window", win, str(x), str(y - TOP))
            time.sleep(pause)
        xdo("mouseup", "1")
        time.sleep(0.4)

    def key(k):
        xdo("key", "--window", win, k)
        time.sleep(0.6)

    def render(name):
        out = os.path.join(tmp, name)
        subprocess.run([sketch, "--render", drawing, out], check=True, timeout=60)
        return out

    def find_window(seconds=60):
        # The search reads the name of every window; one the toolkit makes and closes again meanwhile
        # (a busy machine shows it) ends that search with BadWindow. Search again until ours is there.
        until = time.monotonic() + seconds
        while True:
            found = subprocess.run(["xdotool", "search", "--name", "sketch$"], env=env, timeout=60,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[-1]  # the topmost: a window replaced while the program set up lists first
            if time.monotonic() > until or app.poll() is not None:
                raise RuntimeError("no sketch window: " + found.stderr.strip())
            time.sleep(0.1)

    def title():
        return subprocess.run(["xdotool", "getwindowname", win], env=env, timeout=60, stdout=subprocess.PIPE,
                              text=True).stdout.strip()

    try:
        win = find_window()
        xdo("windowfocus", "--sync", win)
        time.sleep(0.5)
        drag([(60 + 10 * i, 200) for i in range(25)])                     # stroke A, level at y = 200
        drag([(80 + 8 * i, 500 + (i % 2)) for i in range(20)])            # stroke B at y = 500
        xdo("mousemove", "--window", win, "150", str(200 - TOP), "click", "1")  # select A
        time.sleep(0.6)
        drag([(180, 200)] + [(180, 200 + 15 * i) for i in range(1, 11)])  # its centre handle, 150 down
        key("ctrl+s")
        moved = png_pixels(render("moved.png"))
        key("ctrl+z")                                                      # the drag is undone
        key("ctrl+s")
        undone_path = render("undone.png")
        undone = png_pixels(undone_path)
        key("ctrl+o")
        key("ctrl+s")
        reopened_path = render("reopened.png")
        failures = []
        saved_title = title()
        # A stroke after the last save: marked, kept through Ctrl+O and Ctrl+Q (each asks; Escape cancels).
        drag([(60 + 10 * i, 650) for i in range(25)])
        unsaved_title = title()
        key("ctrl+o")
        key("Escape")
        key("ctrl+q")
        time.sleep(1.0)
        if app.poll() is not None:
            failures.append("Ctrl+Q quit with unsaved changes without asking")
        else:
            key("Escape")
            key("ctrl+s")
            if not ink_near(png_pixels(render("kept.png")), 150, 650):
                failures.append("the stroke drawn after the last save was lost by Ctrl+O")
            key("ctrl+q")
        app.wait(timeout=30)
        said = app.stderr.read()
        if saved_title != "drawing.sketch \u2014 sketch" or unsaved_title != "*" + saved_title:
            failures.append("the title does not mark unsaved changes: %r then %r" % (saved_title, unsaved_title))
        if not (ink_near(moved, 150, 350) and not ink_near(moved, 150, 200)):
            failures.append("the drag did not move stroke A down")
        if not (ink_near(undone, 150, 200) and not ink_near(undone, 150, 350)):
            failures.append("undo did not bring stroke A back")
        if not (ink_near(moved, 150, 500) and ink_near(undone, 150, 500)):
            failures.append("stroke B is missing")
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
