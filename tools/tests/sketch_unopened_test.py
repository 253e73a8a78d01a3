#!/usr/bin/env python3
"""The sketch window never writes over a file it could not open: started on a PNG or on a damaged
drawing, a stroke and Ctrl+S ask for another name (a free one offered) and leave the file as it was;
Return saves under that name. A file that cannot be written (its folder is gone) is offered the same
way out, and the drawing saved there reads back."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sketch_window_test import Log, ink_near, png_pixels  # noqa: E402

import shutil  # noqa: E402
import struct  # noqa: E402
import time  # noqa: E402
import zlib  # noqa: E402


def main():
    sketch = sys.argv[1]
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("Xvfb and xdotool come with scripts/setup")
        return 77
    tmp = tempfile.mkdtemp(prefix="sketch-unopened-")
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    read_fd, write_fd = os.pipe()
    xvfb_log = open(os.path.join(tmp, "xvfb.log"), "w")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=xvfb_log, stderr=xvfb_log)
    os.close(write_fd)
    display = ":" + os.read(read_fd, 16).decode().strip()
    env = dict(os.environ, DISPLAY=display, WEMBLE_DATA_DIR=tmp, WEMBLE_CONFIG_DIR=tmp, WEMBLE_LOG="info", HOME=home)
    env.pop("WEMBLE_HEADLESS", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    TOP = 47 - 24  # as in sketch_window_test: window y = device y - TOP
    failures = []

    def session(path, name):
        """Starts sketch on `path`, draws a stroke, presses Ctrl+S and answers the save-as question with
        Return; the name it saved under, or None."""
        log_path = os.path.join(tmp, name + ".log")
        app = subprocess.Popen([sketch, path], env=env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
        log = Log(log_path, app)
        try:
            if not log.wait_for("Window host: first frame shown", 0) or not log.wait_for("Shown: ", 0):
                raise RuntimeError("no window:\n" + log.text())
            until, win = time.monotonic() + Log.LIMIT, None
            while not win:
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "sketch$"], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                win = found.stdout.split()[-1] if found.returncode == 0 and found.stdout.split() else None
                if not win and (time.monotonic() > until or app.poll() is not None):
                    raise RuntimeError("no sketch window")
                time.sleep(0.1)

            def xdo(*args):
                subprocess.run(["xdotool", *args], env=env, check=True, timeout=Log.LIMIT, stdout=subprocess.PIPE)

            xdo("windowfocus", "--sync", win)
            args = ["mousemove", "--window", win, "60", str(300 - TOP), "mousedown", "1"]
            for i in range(1, 25):
                args += ["mousemove", "--window", win, str(60 + 10 * i), str(300 - TOP), "sleep", "0.02"]
            xdo(*args, "mouseup", "1")
            start = log.mark()
            xdo("key", "--window", win, "ctrl+s")
            if not log.wait_for("Shown: Save As", start):
                failures.append("%s: Ctrl+S did not ask for another name:\n%s" % (name, log.text()))
                return None
            start = log.mark()
            xdo("key", "--window", win, "Return")
            if not log.wait_for("Saved ", start):
                failures.append("%s: the name offered was not saved:\n%s" % (name, log.text()))
                return None
            saved = log.text(start).split("Saved ", 1)[1].splitlines()[0]
            # Saved, it quits without asking: the window may close before the key's release is sent, and
            # xdotool then fails on it; whether it quit is read from the program.
            subprocess.run(["xdotool", "key", "--window", win, "ctrl+q"], env=env, timeout=Log.LIMIT,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            app.wait(timeout=Log.LIMIT)
            return saved
        finally:
            if app.poll() is None:
                app.kill()

    try:
        photo = os.path.join(tmp, "photo.png")
        with open(photo, "wb") as f:  # an 8 × 8 grey picture
            def chunk(kind, body):
                return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 0, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress((b"\x00" + b"\x80" * 8) * 8)) +
                    chunk(b"IEND", b""))
        damaged = os.path.join(tmp, "damaged.drawing")
        with open(damaged, "wb") as f:
            f.write(b"bplist00 this drawing was cut short")
        for path, name in ((photo, "photo"), (damaged, "damaged")):
            before = open(path, "rb").read()
            saved = session(path, name)
            if open(path, "rb").read() != before:
                failures.append("%s was written over" % path)
            if saved is not None:
                if os.path.dirname(saved) != tmp or os.path.exists(saved) is False or saved == path:
                    failures.append("%s: saved as %r, not beside it under a name of its own" % (name, saved))
                else:
                    out = os.path.join(tmp, name + "-saved.png")
                    subprocess.run([sketch, "--render", saved, out], env=env, check=True, timeout=Log.LIMIT)
                    if not ink_near(png_pixels(out), 180, 300):
                        failures.append("%s: the drawing saved under another name lost its stroke" % name)
        # A file whose folder is gone cannot be written: the name offered is in the home folder.
        saved = session(os.path.join(tmp, "gone", "new.drawing"), "unwritable")
        if saved is not None and os.path.dirname(saved) != home:
            failures.append("the drawing that could not be written was saved as %r, not in the home folder" % saved)
        for f in failures:
            print("FAIL:", f)
        return 1 if failures else 0
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
