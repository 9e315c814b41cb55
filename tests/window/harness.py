"""Drives the real game in a private Xvfb: starts the server and a copy of the
game, follows its trace on stderr, sends keys and clicks with xdotool, reads
screenshots back as pixels and reads the session log.

Every game runs from its own temporary folder (a copy of the executable and
its assets), so the session log of one test never meets another's and the
suites can run side by side under ctest -j.
"""

import csv
import ctypes
import io
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

LOG_NAME = "selvaro_37_digit_span_backward_sessions.csv"
LOG_HEADER = [
    "game", "status", "started_at", "ended_at", "duration_seconds", "language", "levels_cleared",
    "correct_actions", "wrong_actions", "hints_used", "restarts", "score",
]
TRIAL_NAME = "selvaro_37_digit_span_backward_trials.csv"
TRIAL_HEADER = [
    "game", "session_started_at", "level", "question", "digits", "length", "options", "chosen", "chosen_kind",
    "correct", "study_ms", "answer_ms", "input", "answered_at",
]

BACKGROUND = (245, 248, 252)
WHITE = (255, 255, 255)
PANEL_BORDER = (150, 168, 200)
SOFT_BLUE = (222, 232, 248)
ACCENT = (250, 191, 96)

# The four option buttons in a 1440 x 900 window, in option order.
OPTION_RECTS = [(160, 436, 548, 126), (732, 436, 548, 126), (160, 586, 548, 126), (732, 586, 548, 126)]
BOARD_RECT = (160, 130, 1120, 280)

# The arrow keys that move the focus from the first option to option i.
FOCUS_KEYS = [[], ["Right"], ["Down"], ["Right", "Down"]]

BANNER = (
    "=" * 60 + "\n"
    "Tellavo\n"
    "숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.\n"
    + "=" * 60 + "\n"
    "현재 플랫폼: Linux\n"
).encode("utf-8")

# Bounds on every wait, in seconds. A starved machine (ctest -j on every
# core) can stretch a frame, so they are generous; a healthy run never
# comes near them.
START_TIMEOUT = 20.0
STEP_TIMEOUT = 15.0
EXIT_TIMEOUT = 15.0
TOOL_TIMEOUT = 15.0

# Set by main(): the game under test, and the folder that keeps failure evidence.
TELLAVO = ""
ARTIFACT_DIR = ""


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def run_tool(args, env, timeout=TOOL_TIMEOUT, check=True):
    """Runs one X tool to completion; returns its stdout as bytes."""
    done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({done.returncode}): {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def stop_process(process, grace=5.0):
    """Ends one process we started, politely first, and reaps it."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(grace)


class Xvfb:
    """A private X server on a display number it picks itself (-displayfd)."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self.process = None
        self.display = None
        # A file rather than a pipe: the server's chatter must never fill a
        # pipe nobody reads and stall it.
        self.errors = tempfile.TemporaryFile()

    def __enter__(self):
        read_end, write_end = os.pipe()
        try:
            # -noreset: the server stays as it is when one game ends and the next connects.
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.errors)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + START_TIMEOUT
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display number in time")
                chunk = os.read(read_end, 16)
                if not chunk:
                    self.process.wait(5)
                    self.errors.seek(0)
                    raise RuntimeError("Xvfb exited before it was ready: " +
                                       self.errors.read().decode(errors="replace")[-500:])
                number += chunk
            self.display = ":" + number.decode().strip()
        except BaseException:
            if self.process is not None:
                stop_process(self.process)
            self.errors.close()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        return self

    def __exit__(self, *exc):
        stop_process(self.process)
        self.errors.close()


def private_runtime_dir():
    """A fresh XDG_RUNTIME_DIR: no sound server or Wayland socket of the
    machine is found, and nothing complains that the variable is missing."""
    path = tempfile.mkdtemp(prefix="tellavo-xdg-")
    os.chmod(path, 0o700)
    return path


def game_environment(display, extra):
    """The caller's environment without SDL's settings, on `display` (None:
    no DISPLAY at all), with the trace on and `extra` added."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    if display is None:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
    env["TELLAVO_TRACE"] = "1"
    env.update(extra)
    return env


class Screenshot:
    """Pixels of one capture, read from ImageMagick's binary PPM."""

    def __init__(self, ppm):
        self.raw = ppm
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos) + 1
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"not an 8-bit PPM: {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]
        if len(self.data) < self.width * self.height * 3:
            raise ValueError("short PPM")

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) outside a {self.width}x{self.height} capture")
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def count(self, rect, test):
        """How many pixels of `rect` pass `test` (a colour, or a predicate on one)."""
        if not callable(test):
            colour = test
            test = lambda pixel: pixel == colour  # noqa: E731
        x0, y0, w, h = rect
        return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if test(self.pixel(x, y)))

    def save(self, name):
        """Keeps the capture for a failure report; returns where it went."""
        if not ARTIFACT_DIR:
            return "(not kept)"
        os.makedirs(ARTIFACT_DIR, exist_ok=True)
        path = os.path.join(ARTIFACT_DIR, name + ".ppm")
        with open(path, "wb") as out:
            out.write(self.raw)
        return path


class TraceTimeout(AssertionError):
    pass


class Game:
    """One copy of the game, started in its own folder and followed through
    its trace lines. Use as a context manager: the process is ended and the
    folder removed however the test ends."""

    def __init__(self, display, extra_env=None):
        if not TELLAVO or not os.path.isfile(TELLAVO):
            raise RuntimeError(f"the game executable was not found: {TELLAVO!r}")
        self.display = display
        self.extra_env = extra_env or {}
        self.tool_env = dict(os.environ, DISPLAY=display or "")
        self.folder = None
        self.runtime_dir = None
        self.process = None
        self.window = None
        self.lines = []  # (monotonic seconds when read, text) of every stderr line
        self.cursor = 0  # lines before it were consumed by expect()
        self._stdout = bytearray()
        self._changed = threading.Condition()
        self._readers = []

    # --- life of the process ---

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="tellavo-window-")
        self.runtime_dir = private_runtime_dir()
        try:
            self.executable = os.path.join(self.folder, "tellavo")
            shutil.copy2(TELLAVO, self.executable)
            shutil.copytree(os.path.join(os.path.dirname(TELLAVO), "assets"), os.path.join(self.folder, "assets"))
            env = game_environment(self.display, {"XDG_RUNTIME_DIR": self.runtime_dir, **self.extra_env})
            self.launch([self.executable], self.folder, env)
        except BaseException:
            self._remove_folders()
            raise
        return self

    def launch(self, command, cwd, env):
        """Starts the game's process and the readers of its output."""
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._readers = [threading.Thread(target=self._read_stderr, daemon=True),
                         threading.Thread(target=self._read_stdout, daemon=True)]
        for reader in self._readers:
            reader.start()

    def __exit__(self, *exc):
        try:
            stop_process(self.process)
            for reader in self._readers:
                reader.join(5)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()
            self._remove_folders()

    def _remove_folders(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def _read_stderr(self):
        for raw in self.process.stderr:
            with self._changed:
                self.lines.append((time.monotonic(), raw.decode("utf-8", errors="replace").rstrip("\r\n")))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def _read_stdout(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            with self._changed:
                self._stdout.extend(chunk)

    def stdout(self):
        with self._changed:
            return bytes(self._stdout)

    def stderr_lines(self):
        with self._changed:
            return [text for _, text in self.lines]

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """The exit status, once the process has ended and its output is read."""
        status = self.process.wait(timeout)
        for reader in self._readers:
            reader.join(5)
        return status

    def tail(self, count=12):
        return "\n".join(self.stderr_lines()[-count:]) or "(nothing on stderr)"

    # --- following the trace ---

    def expect(self, pattern, timeout=STEP_TIMEOUT):
        """Waits for the next unread trace line matching `pattern` (searched
        from the cursor on) and moves the cursor past it. Returns the match;
        its line's arrival time is in self.matched_at."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for index in range(self.cursor, len(self.lines)):
                    found = regex.search(self.lines[index][1])
                    if found:
                        self.cursor = index + 1
                        self.matched_at = self.lines[index][0]
                        return found
                left = deadline - time.monotonic()
                ended = self.process.poll()
                if ended is not None and not self._readers[0].is_alive():
                    raise TraceTimeout(f"the game exited with status {ended} before a trace line matching "
                                       f"{pattern!r}; stderr ends:\n" + self.tail())
                if left <= 0:
                    raise TraceTimeout(f"no trace line matching {pattern!r} within {timeout} s; stderr ends:\n"
                                       + self.tail())
                self._changed.wait(min(left, 0.25))

    def next_question(self):
        """Waits for the next question, passing a level summary with Space on
        the way. Returns (level, question, index of the right option)."""
        found = self.expect(r"question (\d+)\.(\d+) answer (\d)$|state level_complete$")
        if found.group(0).endswith("level_complete"):
            self.key("space")
            found = self.expect(r"question (\d+)\.(\d+) answer (\d)$")
        return tuple(int(part) for part in found.groups())

    def choice(self):
        """Waits for the next submitted option: (index, whether it was right)."""
        found = self.expect(r"choice (\d) (right|wrong)$")
        return int(found.group(1)), found.group(2) == "right"

    def answer(self, option):
        """In a question's study phase: shows the options, moves the focus to
        `option` with the arrow keys and submits it with Return. Returns
        whether it was right."""
        self.key("space", *FOCUS_KEYS[option], "Return")
        chosen, right = self.choice()
        if chosen != option:
            raise AssertionError(f"option {option} was meant, the game took {chosen}")
        return right

    def play(self, count):
        """Answers the next `count` questions, options 0, 1, 2, 3, 0, ... in
        turn, once a game is under way. Returns the numbers of right and
        wrong answers."""
        right = 0
        for i in range(count):
            self.next_question()
            right += self.answer(i % len(FOCUS_KEYS))
        return right, count - right

    def unread(self, pattern):
        """Unread trace lines that match `pattern`, without consuming them."""
        regex = re.compile(pattern)
        with self._changed:
            return [text for _, text in self.lines[self.cursor:] if regex.search(text)]

    def start(self):
        """Waits until the window shows the menu, and finds the window."""
        self.expect(r"^tellavo-trace: first frame presented", START_TIMEOUT)
        self.expect(r"^tellavo-trace: state menu$", START_TIMEOUT)
        return self.find_window()

    def find_window(self):
        """Finds the game's one window, for the input sent to it."""
        found = run_tool(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)],
                         self.tool_env, timeout=START_TIMEOUT).split()
        if len(found) != 1:
            raise AssertionError(f"expected one game window, found {found}")
        self.window = found[0].decode()
        return self

    # --- input ---

    def key(self, *names):
        """Sends keys to the window. Sent to the window itself, they need no
        input focus, which nothing hands out without a window manager."""
        run_tool(["xdotool", "key", "--window", self.window, *names], self.tool_env)

    def click(self, *points, keys_first=()):
        """Real left clicks at window positions: the pointer moves there and
        the button goes down and up through the XTEST extension. The keys and
        clicks of one call go through one connection, so the game receives
        them in this order."""
        command = ["xdotool"]
        if keys_first:
            command += ["key", "--window", self.window, *keys_first]
        for x, y in points:
            command += ["mousemove", "--window", self.window, str(x), str(y), "click", "1"]
        run_tool(command, self.tool_env)

    def resize(self, width, height):
        """Resizes the window, first moving it to the screen's corner so that
        a capture holds all of it."""
        run_tool(["xdotool", "windowmove", self.window, "0", "0"], self.tool_env)
        run_tool(["xdotool", "windowsize", self.window, str(width), str(height)], self.tool_env)

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        text = run_tool(["xdotool", "getwindowgeometry", "--shell", self.window], self.tool_env).decode()
        values = dict(line.split("=", 1) for line in text.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def title(self):
        return run_tool(["xdotool", "getwindowname", self.window], self.tool_env).decode("utf-8").strip()

    def close_window(self):
        """Closes the window the way a window manager does when its close
        button is pressed: a WM_DELETE_WINDOW message (the window takes part in
        that protocol, as its WM_PROTOCOLS property says). xdotool's own
        windowclose would destroy the window instead, which no user can do."""
        send_delete_window(self.display, int(self.window))

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)

    # --- reading back ---

    def screenshot(self):
        return Screenshot(run_tool(["import", "-window", self.window, "-depth", "8", "ppm:-"], self.tool_env))

    def screenshot_showing(self, shows, what, timeout=STEP_TIMEOUT):
        """A settled capture, once a capture passes `shows` (a test on a
        Screenshot). A key or click sent is not yet a frame drawn: the game
        draws its answer at its next frame, and two captures taken before
        then agree on the old one."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if shows(shot):
                return self.settled_screenshot()
            if time.monotonic() > deadline:
                kept = shot.save(re.sub(r"\W+", "-", what))
                raise AssertionError(f"the window never showed {what} within {timeout} s; last capture kept at {kept}")
            time.sleep(0.05)

    def settled_screenshot(self, timeout=5.0):
        """A capture that matches the one before it: the frame on show is
        complete and no longer changing."""
        deadline = time.monotonic() + timeout
        last = self.screenshot()
        while True:
            shot = self.screenshot()
            if shot.raw == last.raw or time.monotonic() > deadline:
                return shot
            last = shot

    def log_path(self):
        return os.path.join(self.folder, "session_logs", LOG_NAME)

    def log_rows(self, test, name=LOG_NAME, header=LOG_HEADER):
        """The session log's rows (or another log's) as dicts, after checking
        its form: UTF-8, CR LF line ends, the header row first."""
        with open(os.path.join(os.path.dirname(self.log_path()), name), "rb") as source:
            raw = source.read()
        text = raw.decode("utf-8")
        test.assertTrue(raw.endswith(b"\r\n"), "the log's last line ends in CR LF")
        test.assertNotIn("\n", text.replace("\r\n", ""), "every line of the log ends in CR LF")
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        test.assertEqual(rows[0], header)
        for row in rows[1:]:
            test.assertEqual(len(row), len(header), f"a whole row: {row}")
        return [dict(zip(header, row)) for row in rows[1:]]

    def trial_rows(self, test):
        return self.log_rows(test, TRIAL_NAME, TRIAL_HEADER)


_XLIB = None


def _xlib():
    global _XLIB
    if _XLIB is None:
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _XLIB = lib
    return _XLIB


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    lib = _xlib()
    connection = lib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = lib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not lib.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent refused the WM_DELETE_WINDOW message")
        lib.XSync(connection, 0)
    finally:
        lib.XCloseDisplay(connection)


class WindowTest(unittest.TestCase):
    """Gives each test its own X server (and a game helper on it)."""

    screen = (1920, 1080)

    def setUp(self):
        self.xvfb = self.entered(Xvfb(*self.screen))

    def entered(self, context):
        value = context.__enter__()
        self.addCleanup(context.__exit__, None, None, None)
        return value

    def game(self, **kwargs):
        return self.entered(Game(self.xvfb.display, **kwargs))

    def started_game(self, **kwargs):
        return self.game(**kwargs).start()

    def assertSessionRows(self, game, *expected):
        """The log holds one row per (status, right, wrong) given, in order,
        each consistent with itself."""
        rows = game.log_rows(self)
        self.assertEqual([(row["status"], int(row["correct_actions"]), int(row["wrong_actions"])) for row in rows],
                         list(expected))
        for row in rows:
            self.assertEqual(row["game"], "selvaro_37_digit_span_backward")
            self.assertEqual(row["language"], "ko")
            self.assertEqual(row["score"], row["correct_actions"], "the score is the number of right answers")
            self.assertEqual((row["levels_cleared"], row["hints_used"], row["restarts"]), ("0", "0", "0"))
        return rows

    def assertTrialsJoin(self, game, rows):
        """The trial file's rows of each session add up to its row's counts."""
        trials = game.trial_rows(self)
        for row in rows:
            mine = [trial for trial in trials if trial["session_started_at"] == row["started_at"]]
            right = sum(trial["correct"] == "1" for trial in mine)
            self.assertEqual((right, len(mine) - right), (int(row["correct_actions"]), int(row["wrong_actions"])),
                             f"the trials of the session started at {row['started_at']}")
        self.assertEqual(len(trials), sum(int(row["correct_actions"]) + int(row["wrong_actions"]) for row in rows))
        return trials

    def assertQuietRun(self, game):
        """A run that ended well: the banner on stdout and nothing but trace
        lines on stderr."""
        self.assertEqual(game.stdout(), BANNER)
        others = [line for line in game.stderr_lines() if not line.startswith("tellavo-trace: ")]
        self.assertEqual(others, [], "nothing but the trace on stderr")

    def assertPixel(self, shot, point, colour, what):
        actual = shot.pixel(*point)
        if actual != colour:
            kept = shot.save(f"{self.id()}-{point[0]}-{point[1]}")
            self.fail(f"{what}: pixel {point} is {actual}, expected {colour}; capture kept at {kept}")


def take_options(args, names):
    """Takes each `NAME VALUE` pair whose NAME is in `names` out of `args`;
    returns (the values by name, the other arguments in order)."""
    values, rest = {}, []
    args = list(args)
    while args:
        arg = args.pop(0)
        if arg in names and args:
            values[arg] = args.pop(0)
        else:
            rest.append(arg)
    return values, rest


def main():
    """Entry of every suite: `--tellavo PATH` names the game, `--build-dir
    DIR` the build whose Testing folder keeps failure evidence."""
    global TELLAVO, ARTIFACT_DIR
    values, rest = take_options(sys.argv[1:], ("--tellavo", "--build-dir"))
    if "--tellavo" in values:
        TELLAVO = os.path.abspath(values["--tellavo"])
    if "--build-dir" in values:
        ARTIFACT_DIR = os.path.join(os.path.abspath(values["--build-dir"]), "Testing", "window")
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    if missing:
        sys.exit(f"missing tools for the window tests: {', '.join(missing)} (scripts/setup installs them)")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
