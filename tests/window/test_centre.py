#!/usr/bin/env python3
"""A joined game and a real tellavo-hub on loopback: the game killed with
SIGKILL at 50 random moments while it sends, a hub down for a whole
session, a revoked device, and a pinned self-signed certificate. After each
the hub holds every row of the device's files exactly once, or none. And the
progress view shows the centre's record, or says it shows the device's own.

  test_centre.py --tellavo build/native/tellavo --hub build/native/hub/tellavo-hub
"""
import csv
import io
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import harness

HUB = ""
GAME_KEY = "selvaro_37_digit_span_backward"
ARRIVAL_TIMEOUT = 120.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def session_row(n):
    return [GAME_KEY, "completed", "2025-03-05T14:03:07", "2025-03-05T14:15:37", "750", "ko", "0", "95", "5", "0",
            "0", str(n % 3)]  # rows repeat, as identical sessions do


def trial_row(n):
    return [GAME_KEY, "2025-03-05T14:03:07", str(1 + n % 5), "1", "5-2-8", "3", "8-2-5 | 5-2-8 | 2-8-5 | 2-5-8", "1",
            "reversed", "1", "1200", "900", "touch", "2025-03-05T14:03:10"]


class Hub:
    """One tellavo-hub on a data folder, with a centre and one player."""

    def __init__(self, folder):
        self.folder = folder
        self.process = None
        self.port = free_port()
        self.scheme = "http"
        self.command("centre", "add", "햇살 주간보호센터")
        self.player = self.command("player", "add", "햇살 주간보호센터", "HS-0001", "--name", "김민지",
                                   "--consent-by", "guardian").split()[1].rstrip(":")

    def command(self, *words):
        done = subprocess.run([HUB, *words, "--data", self.folder], capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"tellavo-hub {' '.join(words)}: {done.stderr}")
        return done.stdout

    def start(self, *extra):
        self.process = subprocess.Popen([HUB, "--data", self.folder, "--listen", f"127.0.0.1:{self.port}", *extra],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if not self.process.stdout.readline().startswith("Tellavo hub"):
            raise AssertionError("the hub did not start")
        return self

    def stop(self):
        if self.process is not None:
            harness.stop_process(self.process)
            self.process.stdout.close()
            self.process = None

    def certificate(self, folder):
        """A self-signed certificate for 127.0.0.1: (the arguments that serve it, its pin)."""
        out = self.command("cert", "--out", folder, "--host", "127.0.0.1")
        fingerprint = next(line.split(": ", 1)[1] for line in out.splitlines() if line.startswith("SHA-256"))
        serving = ["--cert", os.path.join(folder, "hub.crt"), "--key", os.path.join(folder, "hub.key")]
        return serving, fingerprint.replace(":", "").lower()

    def join_link(self):
        out = self.command("join-code", "햇살 주간보호센터", "--base", f"{self.scheme}://127.0.0.1:{self.port}")
        return next(line.split(": ", 1)[1] for line in out.splitlines() if line.startswith("join link: "))

    def count(self, table):
        with sqlite3.connect(f"file:{self.folder}/hub.sqlite3?mode=ro", uri=True) as db:
            return db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]


class Device:
    """One folder with the game in it, kept across restarts."""

    def __init__(self, folder, display):
        self.folder = folder
        self.display = display
        self.executable = os.path.join(folder, "tellavo")
        shutil.copy2(harness.TELLAVO, self.executable)
        shutil.copytree(os.path.join(os.path.dirname(harness.TELLAVO), "assets"), os.path.join(folder, "assets"))
        self.runtime_dir = harness.private_runtime_dir()
        self.env = harness.game_environment(display, {"XDG_RUNTIME_DIR": self.runtime_dir, "SDL_AUDIODRIVER": "dummy"})
        self.rows = {"sessions": 0, "trials": 0}

    def run(self, *arguments, capture=False):
        return subprocess.Popen([self.executable, *arguments], cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                stderr=subprocess.PIPE if capture else subprocess.DEVNULL, text=True)

    def join(self, link):
        """Joins and ends the game it then plays; returns (status, stdout, stderr)."""
        process = self.run("--join", link, capture=True)
        try:
            out, err = process.communicate(timeout=harness.START_TIMEOUT)
        except subprocess.TimeoutExpired:
            harness.stop_process(process)
            out, err = process.communicate()
        return process.returncode, out, err

    def player_folder(self, player):
        return os.path.join(self.folder, "session_logs", "players", player)

    def add_rows(self, player, sessions, trials):
        """Appends rows as the game would have written them in earlier sessions."""
        folder = self.player_folder(player)
        os.makedirs(folder, exist_ok=True)
        for kind, count, header, make in (("sessions", sessions, harness.LOG_HEADER, session_row),
                                          ("trials", trials, harness.TRIAL_HEADER, trial_row)):
            path = os.path.join(folder, f"{GAME_KEY}_{kind}.csv")
            text = io.StringIO()
            writer = csv.writer(text, lineterminator="\r\n")
            if not os.path.exists(path):
                writer.writerow(header)
            for _ in range(count):
                writer.writerow(make(self.rows[kind]))
                self.rows[kind] += 1
            with open(path, "a", encoding="utf-8", newline="") as f:
                f.write(text.getvalue())

    def close(self):
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


class DeviceGame(harness.Game):
    """The device's game followed through its trace, in the device's own folder, which it leaves in place."""

    def __init__(self, device):
        super().__init__(device.display)
        self.device = device

    def __enter__(self):
        self.executable = self.device.executable
        self.launch([self.executable], self.device.folder, self.device.env)
        return self

    def _remove_folders(self):
        pass

    def start(self):
        """Waits for the player screen of the centre's players; returns their tiles."""
        line = self.expect(r"^tellavo-trace: players tiles .*$", harness.START_TIMEOUT).group(0)
        self.expect(r"^tellavo-trace: state players$", harness.START_TIMEOUT)
        self.find_window()
        return [tuple(int(v) for v in rect) for rect in re.findall(r"(\d+) (\d+) (\d+) (\d+)", line)]


class HubAndDevice(unittest.TestCase):
    """A hub (not started yet) and a device folder, each in its own folder, with an X display."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tellavo-centre-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.xvfb = harness.Xvfb()
        self.xvfb.__enter__()
        self.addCleanup(self.xvfb.__exit__, None, None, None)
        self.hub = Hub(os.path.join(self.folder, "hub"))
        self.addCleanup(self.hub.stop)
        os.makedirs(os.path.join(self.folder, "device"))
        self.device = Device(os.path.join(self.folder, "device"), self.xvfb.display)
        self.addCleanup(self.device.close)


class CentreTest(HubAndDevice):
    def joined(self):
        status, out, err = self.device.join(self.hub.join_link())
        self.assertIn("센터에 연결했습니다: 햇살 주간보호센터", out, err)

    def wait_until_all_arrived(self):
        game = self.device.run()
        try:
            deadline = time.monotonic() + ARRIVAL_TIMEOUT
            while time.monotonic() < deadline:
                if (self.hub.count("sessions"), self.hub.count("trials")) == (self.device.rows["sessions"],
                                                                            self.device.rows["trials"]):
                    break
                time.sleep(0.25)
            time.sleep(1.5)  # nothing more arrives after it
        finally:
            harness.stop_process(game)
        self.assertEqual((self.hub.count("sessions"), self.hub.count("trials")),
                         (self.device.rows["sessions"], self.device.rows["trials"]), "every row exactly once")

    def test_killed_at_random_moments_while_sending(self):
        self.hub.start()
        self.joined()
        chance = random.Random(int(os.environ.get("TELLAVO_KILL_SEED", "27")))
        cut_short = 0
        for _ in range(50):
            # New rows each time, so that every start has batches to send when the kill comes.
            before = self.hub.count("trials")
            self.device.add_rows(self.hub.player, 3, chance.randint(600, 1500))
            game = self.device.run()
            # The kill comes at a random moment after the first batch arrived.
            deadline = time.monotonic() + harness.START_TIMEOUT
            while self.hub.count("trials") == before and time.monotonic() < deadline and game.poll() is None:
                time.sleep(0.01)
            time.sleep(chance.uniform(0.0, 0.3))
            game.send_signal(signal.SIGKILL)
            game.wait(10)
            self.assertLessEqual(self.hub.count("trials"), self.device.rows["trials"])
            cut_short += self.hub.count("trials") < self.device.rows["trials"]
        self.assertGreaterEqual(cut_short, 25, "kills that came while it sent")
        self.wait_until_all_arrived()

    def test_a_hub_down_for_a_whole_session_gets_everything_later(self):
        self.hub.start()
        self.joined()
        self.hub.stop()
        self.device.add_rows(self.hub.player, 2, 40)
        game = self.device.run()
        time.sleep(4)
        harness.stop_process(game)
        self.hub.start()
        self.assertEqual(self.hub.count("trials"), 0)
        self.wait_until_all_arrived()

    def test_a_revoked_device_keeps_its_rows_and_is_told_to_join_again(self):
        self.hub.start()
        self.joined()
        link = open(os.path.join(self.device.folder, "tellavo_centre.json"), encoding="utf-8").read()
        self.assertEqual(os.stat(os.path.join(self.device.folder, "tellavo_centre.json")).st_mode & 0o777, 0o600)
        device_id = __import__("json").loads(link)["device_id"]
        self.hub.command("device", "revoke", device_id)
        self.device.add_rows(self.hub.player, 2, 10)
        game = self.device.run(capture=True)
        time.sleep(4)
        harness.stop_process(game)
        _, err = game.communicate()
        self.assertIn("join it again", err)
        self.assertEqual(self.hub.count("trials"), 0)
        folder = self.device.player_folder(self.hub.player)
        self.assertFalse(os.path.exists(os.path.join(folder, "sent.csv")))
        with open(os.path.join(folder, f"{GAME_KEY}_trials.csv"), encoding="utf-8") as f:
            self.assertEqual(len(f.read().splitlines()), 11)

    def test_the_progress_view_shows_the_centres_record_or_says_it_cant(self):
        self.hub.start()
        self.joined()
        self.device.add_rows(self.hub.player, 2, 10)
        self.wait_until_all_arrived()  # the centre's list is kept by then too
        with DeviceGame(self.device) as game:
            tiles = game.start()
            self.assertEqual(len(tiles), 2, "the centre's player and the guest")
            game.click(harness.centre(tiles[0]))
            game.expect(r"state menu$")
            game.key("p")
            game.expect(r"progress sessions 2 ")
            game.expect(r"progress record centre sessions 2$")
            game.key("Escape")
            game.expect(r"state menu$")
            self.hub.stop()
            game.key("p")
            game.expect(r"progress record local sessions 2$")
            game.key("Escape")

    def test_a_pinned_certificate_is_required_to_match(self):
        serving, pin = self.hub.certificate(os.path.join(self.folder, "certs"))
        self.hub.scheme = "https"
        self.hub.start(*serving)
        link = self.hub.join_link()
        for wrong in ("", "#sha256=" + "0" * 64):
            with self.subTest(pin=wrong or "none"):
                status, out, err = self.device.join(link + wrong)
                self.assertEqual(status, 1, out)
                self.assertIn("센터에 연결할 수 없습니다. 센터의 인증서를 확인해 주세요.", err)
        status, out, err = self.device.join(link + "#sha256=" + pin)
        self.assertIn("센터에 연결했습니다: 햇살 주간보호센터", out, err)
        self.device.add_rows(self.hub.player, 1, 5)
        self.wait_until_all_arrived()


if __name__ == "__main__":
    values, rest = harness.take_options(sys.argv[1:], ("--hub",))
    HUB = os.path.abspath(values["--hub"])
    sys.argv = [sys.argv[0], *rest]
    harness.main()
