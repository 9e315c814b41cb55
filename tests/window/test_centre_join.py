#!/usr/bin/env python3
"""Joining a centre from the management screen, in a real window, against a
real tellavo-hub on loopback: the join link pasted from the X clipboard, the
centre's player chosen on the player screen that follows, one game played
and sent; then leaving and joining the same centre again, after which the
hub still holds every row once. And a quit while the join waits on a hub
that never answers ends at once.

  test_centre_join.py --tellavo build/native/tellavo --hub build/native/hub/tellavo-hub
"""
import json
import os
import re
import socket
import subprocess
import sys
import time

import harness
import test_centre

QUIT_LIMIT = 5.0  # seconds from the close to the exit, far below the client's 20 s read timeout


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def rect(line):
    return tuple(int(v) for v in re.search(r"(\d+) (\d+) (\d+) (\d+)$", line).groups())


class AdminGame(test_centre.DeviceGame):
    def start(self):
        """The game of a device with no players opens on the menu."""
        self.expect(r"^tellavo-trace: state menu$", harness.START_TIMEOUT)
        self.find_window()
        return self

    def open_admin(self):
        """The management by its key; returns the centre button."""
        self.key("m")
        button = rect(self.expect(r"admin centre .*$").group(0))
        self.expect(r"state player_admin$")
        return button

    def paste_and_join(self, clipboard, link, centre_button):
        clipboard.hold(link)
        self.click(harness.centre(centre_button))
        self.key("ctrl+v", "Return")
        self.expect(r"centre joining$")


class Clipboard:
    """The X clipboard held by xclip, in the foreground, until the next text or the end."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.process = None

    def hold(self, text):
        self.release()
        self.process = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        self.process.stdin.write(text.encode("utf-8"))
        self.process.stdin.close()
        # It owns the selection once it has read its input.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            shown = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True)
            if shown.returncode == 0 and shown.stdout.decode("utf-8") == text:
                return
            time.sleep(0.05)
        raise AssertionError("xclip did not take the clipboard")

    def release(self):
        if self.process is not None:
            harness.stop_process(self.process)
            self.process = None


class CentreJoin(test_centre.HubAndDevice):
    def setUp(self):
        super().setUp()
        self.clipboard = Clipboard(self.xvfb.display)
        self.addCleanup(self.clipboard.release)

    def hub_holds(self, hub, sessions, trials):
        deadline = time.monotonic() + test_centre.ARRIVAL_TIMEOUT
        while time.monotonic() < deadline and (hub.count("sessions"), hub.count("trials")) != (sessions, trials):
            time.sleep(0.25)
        time.sleep(2.5)  # a resend would have come by now
        self.assertEqual((hub.count("sessions"), hub.count("trials")), (sessions, trials), "every row exactly once")

    def play_one_question(self, game):
        game.key("space")
        _, _, right = game.next_question()
        self.assertTrue(game.answer(right))
        game.key("Escape")  # the session ends "stopped": a session row and a trial row
        game.expect(r"state menu$")

    def choose_the_centres_player(self, game):
        game.key("Escape")  # the management ends on the player screen, of the centre's players now
        tiles = [tuple(int(v) for v in found) for found in
                 re.findall(r"(\d+) (\d+) (\d+) (\d+)", game.expect(r"players tiles .*$").group(0))]
        self.assertEqual(len(tiles), 2, "the centre's player and the guest")
        game.click(harness.centre(tiles[0]))
        game.expect(r"state menu$")

    def test_joins_by_a_pasted_link_sends_once_and_joins_again_after_leaving(self):
        hub = self.hub.start()
        link_file = os.path.join(self.device.folder, "tellavo_centre.json")
        left_file = os.path.join(self.device.folder, "tellavo_centre_left.json")
        with AdminGame(self.device) as game:
            game.start()
            centre_button = game.open_admin()
            # Spaces and a line end around the link, as a copy from a message brings them.
            game.paste_and_join(self.clipboard, "  " + hub.join_link() + "\n", centre_button)
            game.expect(r"centre joined$", test_centre.ARRIVAL_TIMEOUT)
            self.assertEqual(read_json(link_file)["centre_name"], "햇살 주간보호센터")
            self.choose_the_centres_player(game)
            self.play_one_question(game)
            self.hub_holds(hub, 1, 1)

            # Leaving forgets the token; the hub's rows of this device stay known.
            centre_button = game.open_admin()
            game.click(harness.centre(centre_button))
            game.key("Left", "Return")  # from "cancel" to "연결 끊기"
            game.expect(r"centre left$")
            self.assertFalse(os.path.exists(link_file))
            left = read_json(left_file)
            self.assertNotIn("token", left)
            self.assertEqual(os.stat(left_file).st_mode & 0o777, 0o600)

            # The same centre again: a new device id, and nothing sent twice.
            game.paste_and_join(self.clipboard, hub.join_link(), rect(game.expect(r"admin centre .*$").group(0)))
            game.expect(r"centre joined$", test_centre.ARRIVAL_TIMEOUT)
            self.assertNotEqual(read_json(link_file)["device_id"], left["device_id"])
            self.assertFalse(os.path.exists(left_file))
            self.choose_the_centres_player(game)
            self.play_one_question(game)
            self.hub_holds(hub, 2, 2)
            game.close_window()
            self.assertEqual(game.wait_exit(), 0)

    def test_a_quit_while_the_join_waits_ends_at_once(self):
        # A hub that takes the connection and never answers.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        link = f"http://127.0.0.1:{silent.getsockname()[1]}/join/ABCD-1234"
        with AdminGame(self.device) as game:
            game.start()
            game.paste_and_join(self.clipboard, link, game.open_admin())
            time.sleep(1.0)  # well into the wait
            closed_at = time.monotonic()
            game.close_window()
            self.assertEqual(game.wait_exit(), 0)
            self.assertLess(time.monotonic() - closed_at, QUIT_LIMIT)
            self.assertFalse(game.unread(r"centre joined$"))


if __name__ == "__main__":
    values, rest = harness.take_options(sys.argv[1:], ("--hub",))
    test_centre.HUB = os.path.abspath(values["--hub"])
    sys.argv = [sys.argv[0], *rest]
    harness.main()
