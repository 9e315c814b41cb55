#!/usr/bin/env python3
"""The Windows package as a family meets it: the zip unpacked under a user
folder with a Hangul name (C:\\users\\홍길동), tellavo.exe run there by Wine
in a private Xvfb, played with xdotool, and its session log read back.

Wine's ANSI code page here is 1252, which has no Hangul: a path that went
through it anywhere would come out as question marks, and the game would
miss its own folder.

Usage: test_windows.py --zip Tellavo-<version>-win64.zip --prefix WINEPREFIX-DIR --build-dir DIR
"""

import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import harness  # noqa: E402
import test_centre  # noqa: E402
from harness import ACCENT, BACKGROUND  # noqa: E402

USER = "홍길동"
# The folder the zip is unpacked into, under the user's folder; a space too.
UNPACK_FOLDER = "내 게임"
ZIP = ""
PREFIX = ""
HUB = ""

# What the zip holds, below its one top folder.
ZIP_CONTENTS = ["tellavo.exe", "RESEARCH_BASIS.md", "읽어보기.txt", "assets/fonts/NotoSansCJKkr-Subset-Regular.otf",
                "assets/fonts/OFL.txt"]

# Stands in for Malgun Gothic: a bold face with Hangul, whichever file it is.
BOLD_FACE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"

# Wine's first start in a prefix builds it, which takes a while; later ones don't.
WINE_START_TIMEOUT = 120.0


def ink(pixel):
    return max(pixel) < 120


# Parts of the menu in its 1440 x 900 window: (region, what is written there).
MENU_TEXT = [
    ((480, 100, 480, 80), "the title"),
    ((440, 645, 560, 70), "the call to start"),
]
MENU_BACKGROUND = [(20, 20), (1420, 880), (200, 500)]


# The chosen option of the program's icon, as an opaque ARGB pixel.
ICON_ACCENT = 0xFF000000 | ACCENT[0] << 16 | ACCENT[1] << 8 | ACCENT[2]


def window_icon_pixels(game):
    """The ARGB pixels of the icons the window carries (after each icon's width and height)."""
    text = harness.run_tool(["xprop", "-id", game.window, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+",
                             "_NET_WM_ICON"], game.tool_env).decode()
    return {int(value) for value in text.split("=", 1)[1].split(",")}


def wine_environment(extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "LC_"))}
    env.update({
        "WINEPREFIX": PREFIX,
        # No Gecko or Mono installers on the prefix's first start, and none of Wine's chatter.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEDEBUG": "-all",
        "LANG": "C.UTF-8",
        # Wine names the Windows user after the Unix one.
        "USER": USER,
        "LOGNAME": USER,
    })
    env.update(extra or {})
    return env


def drive_c(*parts):
    return os.path.join(PREFIX, "drive_c", *parts)


def ensure_prefix():
    """Builds the prefix on first use; a build folder keeps it for the next run."""
    if os.path.isfile(os.path.join(PREFIX, "system.reg")) and os.path.isdir(drive_c("users", USER)):
        return
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(PREFIX)
    env = wine_environment({"DISPLAY": ""})
    subprocess.run(["wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=WINE_START_TIMEOUT, check=True)
    subprocess.run(["wineserver", "--wait"], env=env, timeout=WINE_START_TIMEOUT, check=True)


class WineGame(harness.Game):
    """The unpacked zip's tellavo.exe under Wine; self.folder is the folder
    that holds it, which the session log goes beside."""

    def __init__(self, display, prepare=None, extra_env=None):
        harness.TELLAVO = ZIP  # the harness checks that the file is there
        super().__init__(display, extra_env)
        self.prepare = prepare

    def __enter__(self):
        home = drive_c("users", USER, UNPACK_FOLDER)
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(drive_c("users", USER, "AppData", "Local", "Tellavo"), ignore_errors=True)
        os.makedirs(home)
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(home)
        self.folder = os.path.join(home, "Tellavo")
        self.runtime_dir = harness.private_runtime_dir()
        if self.prepare:
            self.prepare(self.folder)
        env = harness.game_environment(self.display, wine_environment(
            {"XDG_RUNTIME_DIR": self.runtime_dir, **self.extra_env}))
        self.launch(["wine", os.path.join(self.folder, "tellavo.exe")], home, env)
        return self

    def _remove_folders(self):
        shutil.rmtree(os.path.dirname(self.folder), ignore_errors=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def start(self):
        self.expect(r"^tellavo-trace: first frame presented", WINE_START_TIMEOUT)
        self.expect(r"^tellavo-trace: state menu$", harness.START_TIMEOUT)
        # Wine's windows carry the Wine process's id, not the launcher's: find it by name.
        found = harness.run_tool(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tellavo$"],
                                 self.tool_env, timeout=harness.START_TIMEOUT).split()
        if len(found) != 1:
            raise AssertionError(f"expected one game window, found {found}")
        self.window = found[0].decode()
        return self

    def local_app_data_log(self):
        return drive_c("users", USER, "AppData", "Local", "Tellavo", "session_logs", harness.LOG_NAME)


class Package(harness.WindowTest):
    def test_zip_contents(self):
        with zipfile.ZipFile(ZIP) as archive:
            names = archive.namelist()
            for name in ZIP_CONTENTS:
                self.assertIn("Tellavo/" + name, names)
            self.assertFalse([n for n in names if n.lower().endswith(".dll")], "a static build: no DLLs")
            readme = archive.getinfo("Tellavo/읽어보기.txt")
            self.assertTrue(readme.flag_bits & 0x800, "the Hangul name is flagged UTF-8 for Explorer")
            text = archive.read(readme)
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"), "Notepad reads it as UTF-8 by its mark")
        self.assertIn("%LOCALAPPDATA%\\Tellavo\\session_logs", text.decode("utf-8-sig"))

    def test_version_and_unknown_option_open_no_window(self):
        with zipfile.ZipFile(ZIP) as archive:
            archive.extract("Tellavo/tellavo.exe", drive_c("users", USER))
        program = drive_c("users", USER, "Tellavo", "tellavo.exe")
        self.addCleanup(shutil.rmtree, os.path.dirname(program), True)
        version = os.path.basename(ZIP).split("-")[1]
        env = wine_environment({"DISPLAY": ""})
        for arguments, status, stdout in ((["--version"], 0, f"Tellavo {version}\n"), (["--bogus"], 2, "")):
            with self.subTest(arguments=arguments):
                done = subprocess.run(["wine", program, *arguments], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=WINE_START_TIMEOUT)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stdout.replace(b"\r\n", b"\n").decode(), stdout)
                if status == 2:
                    self.assertIn(b"tellavo: unknown option: --bogus", done.stderr)

    def test_plays_from_a_hangul_folder(self):
        game = self.entered(WineGame(self.xvfb.display)).start()
        self.assertEqual(game.title(), "Tellavo")
        self.assertIn(ICON_ACCENT, window_icon_pixels(game), "the window carries the program's own icon")
        shot = game.settled_screenshot()
        self.assertEqual((shot.width, shot.height), (1440, 900))
        for point in MENU_BACKGROUND:
            self.assertPixel(shot, point, BACKGROUND, "the menu's background")
        for region, what in MENU_TEXT:
            self.assertGreater(shot.count(region, ink), 200, f"the menu shows {what}")

        game.key("space")
        right, wrong = game.play(1)
        game.key("Escape")
        game.expect(r"state menu$")
        self.assertSessionRows(game, ("stopped", right, wrong))
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        # Windows' text mode ends the banner's lines in CR LF.
        self.assertEqual(game.stdout().replace(b"\r\n", b"\n"), harness.BANNER.replace(b"Linux", b"Windows"))
        self.assertFalse([line for line in game.stderr_lines() if line.startswith("Tellavo:")],
                         "nothing said about the log folder while it is beside the program")

    def test_installed_malgun_gothic_is_found_in_the_fonts_known_folder(self):
        """A heavier face installed as C:\\windows\\Fonts\\malgun.ttf draws the menu's
        title with more ink than the program's own face: the lookup found it."""
        title = MENU_TEXT[0][0]
        installed = drive_c("windows", "Fonts", "malgun.ttf")
        if os.path.lexists(installed):
            os.remove(installed)  # left by a run that was cut short; the prefix is kept between runs
        with WineGame(self.xvfb.display) as game:
            own = game.start().settled_screenshot().count(title, ink)
            game.close_window()
            self.assertEqual(game.wait_exit(), 0)
        os.symlink(BOLD_FACE, installed)
        self.addCleanup(os.remove, installed)
        with WineGame(self.xvfb.display) as game:
            malgun = game.start().settled_screenshot().count(title, ink)
            game.close_window()
            self.assertEqual(game.wait_exit(), 0)
        self.assertGreater(malgun, own * 1.15, f"title ink: {malgun} with malgun.ttf, {own} without")

    def test_log_goes_to_local_app_data_when_the_folder_cannot_take_it(self):
        def block_log_folder(folder):
            # A file where the folder would be: the program's folder can't hold the log.
            with open(os.path.join(folder, "session_logs"), "w"):
                pass

        game = self.entered(WineGame(self.xvfb.display, prepare=block_log_folder)).start()
        game.key("space")
        right, wrong = game.play(1)
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        said = [line for line in game.stderr_lines() if line.startswith("Tellavo:")]
        self.assertEqual(said, [f"Tellavo: session log folder: C:\\users\\{USER}\\AppData\\Local\\Tellavo\\session_logs"])
        real_log = game.local_app_data_log()
        game.log_path = lambda: real_log
        self.assertSessionRows(game, ("stopped", right, wrong))

    def started_hub(self, tls=False):
        """A hub on loopback with a centre and one player, over TLS with a
        self-signed certificate where asked: (hub, pin, the arguments that serve it)."""
        if not HUB:
            self.skipTest("no tellavo-hub in this build")
        test_centre.HUB = HUB
        folder = tempfile.mkdtemp(prefix="tellavo-wine-hub-")
        self.addCleanup(shutil.rmtree, folder, True)
        hub = test_centre.Hub(os.path.join(folder, "hub"))
        self.addCleanup(hub.stop)
        if not tls:
            return hub.start(), "", []
        serving, pin = hub.certificate(os.path.join(folder, "certs"))
        hub.scheme = "https"
        return hub.start(*serving), pin, serving

    def join(self, game_folder, link):
        """Runs tellavo.exe --join; without a display it joins, then can't open
        its window and ends. Returns (status, stdout, stderr)."""
        done = subprocess.run(["wine", os.path.join(game_folder, "tellavo.exe"), "--join", link],
                              env=wine_environment({"DISPLAY": ""}), capture_output=True, timeout=WINE_START_TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def assertGameArrives(self, hub, joining, while_playing=lambda: None):
        """Plays the game whose folder `joining` prepared (joined, with one earlier
        game's rows) and waits until the hub holds those rows once."""
        def join_and_keep_a_game(game_folder):
            joining(game_folder)
            device = test_centre.Device.__new__(test_centre.Device)
            device.folder, device.rows = game_folder, {"sessions": 0, "trials": 0}
            device.add_rows(hub.player, 1, 100)

        game = self.entered(WineGame(self.xvfb.display, prepare=join_and_keep_a_game))
        while_playing()
        deadline = time.monotonic() + WINE_START_TIMEOUT
        while (hub.count("sessions"), hub.count("trials")) != (1, 100) and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual((hub.count("sessions"), hub.count("trials")), (1, 100))
        game.close_window() if game.window else None

    def test_joins_a_hub_on_loopback_and_sends_a_game(self):
        hub, _, _ = self.started_hub()
        said = {}

        def join(game_folder):
            said["join"] = self.join(game_folder, hub.join_link())

        self.assertGameArrives(hub, join)
        self.assertIn("센터에 연결했습니다: 햇살 주간보호센터", said["join"][1])

    def test_a_pinned_hub_is_reached_only_with_its_own_certificate(self):
        """A link whose pin differs in one digit fails before the join code
        leaves, so the same code then joins with the right pin. While a
        stranger with another certificate stands where the hub was, no request
        body reaches it; the hub back, the game arrives once."""
        hub, pin, serving = self.started_hub(tls=True)
        link = hub.join_link()
        wrong = pin[:-1] + ("0" if pin[-1] != "0" else "1")
        stranger = Stranger(hub)

        def join(game_folder):
            status, out, err = self.join(game_folder, f"{link}#sha256={wrong}")
            self.assertEqual(status, 1, out)
            self.assertIn("센터에 연결할 수 없습니다. 센터의 인증서를 확인해 주세요.", err)
            self.assertEqual(hub.count("devices"), 0, "the hub took no enrolment")
            status, out, err = self.join(game_folder, f"{link}#sha256={pin}")
            self.assertIn("센터에 연결했습니다: 햇살 주간보호센터", out, err)
            hub.stop()
            stranger.start()

        def stranger_hears_no_body():
            heard = stranger.wait_for_requests(WINE_START_TIMEOUT)
            stranger.stop()
            self.assertTrue(heard, "the game tried the stranger")
            # Wine's WinHTTP still sends the request line and headers of a
            # request closed before sending; Windows', as documented, ends it unsent.
            for request in heard:
                self.assertEqual(request.partition(b"\r\n\r\n")[2], b"", "no request body reached the stranger")
            hub.start(*serving)

        self.addCleanup(stranger.stop)
        self.assertGameArrives(hub, join, stranger_hears_no_body)


class Stranger:
    """A TLS server on the hub's port with a certificate of its own, as a man
    in the middle would stand there: it answers nothing and keeps what each
    connection sent it."""

    QUIET = 2.0  # seconds a connection may stay silent before it is taken as done

    def __init__(self, hub):
        folder = os.path.join(os.path.dirname(hub.folder), "stranger")
        hub.certificate(folder)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(folder, "hub.crt"), os.path.join(folder, "hub.key"))
        self.port = hub.port
        self.heard = []
        self.lock = threading.Lock()
        self.listening = threading.Event()
        self.accepting = None

    def start(self):
        # Shared with the hub, which listens here again while the stranger's
        # last connections are still closing.
        listener = socket.create_server(("127.0.0.1", self.port), reuse_port=True)
        listener.settimeout(0.2)  # so that stop() frees the port within that
        self.listening.set()
        self.accepting = threading.Thread(target=self._accept, args=(listener,), daemon=True)
        self.accepting.start()

    def stop(self):
        if self.accepting is not None:
            self.listening.clear()
            self.accepting.join()
            self.accepting = None

    def wait_for_requests(self, timeout):
        """Every connection's bytes, once at least one connection has ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if self.heard:
                    break
            time.sleep(0.2)
        time.sleep(self.QUIET)
        with self.lock:
            return list(self.heard)

    def _accept(self, listener):
        with listener:
            while self.listening.is_set():
                try:
                    connection, _ = listener.accept()
                except socket.timeout:
                    continue
                threading.Thread(target=self._listen, args=(connection,), daemon=True).start()

    def _listen(self, connection):
        received = b""
        try:
            connection.settimeout(self.QUIET)
            with self.context.wrap_socket(connection, server_side=True) as tls:
                while chunk := tls.recv(65536):
                    received += chunk
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()
        with self.lock:
            self.heard.append(received)


def main():
    global ZIP, PREFIX, HUB
    values, rest = harness.take_options(sys.argv[1:], ("--zip", "--prefix", "--hub"))
    HUB = os.path.abspath(values["--hub"]) if values.get("--hub") else ""
    ZIP = os.path.abspath(values.get("--zip", ""))
    PREFIX = os.path.abspath(values.get("--prefix", "wine-prefix"))
    if not os.path.isfile(ZIP):
        print(f"no Windows package at {ZIP}: run make windows", file=sys.stderr)
        sys.exit(77)
    if shutil.which("wine") is None:
        sys.exit("wine is missing (scripts/setup installs it)")
    ensure_prefix()
    sys.argv = [sys.argv[0], *rest]
    harness.main()


if __name__ == "__main__":
    main()
