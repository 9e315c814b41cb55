#!/usr/bin/env python3
"""Starting the game: the banner on stdout, a window that cannot open, and a
sound system that isn't there."""

import os
import subprocess
import unittest

import harness
from harness import BANNER


def display_without_server():
    """A display name that no X server answers."""
    for number in range(399, 299, -1):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no unused display number between 300 and 399")


# (what is wrong, DISPLAY or None for none at all, SDL_VIDEODRIVER or None,
#  text the one line on stderr holds)
NO_WINDOW = [
    ("DISPLAY names no server", display_without_server(), None, "no display found"),
    ("no DISPLAY at all", None, None, "no display found"),
    ("x11 asked for, DISPLAY names no server", display_without_server(), "x11", "x11"),
]

# SDL_AUDIODRIVER values the game must start and play with when no sound
# server runs; None leaves the variable out, and the game then fills it in.
AUDIO_DRIVERS = [None, "pulseaudio", "no-such-driver"]


class Banner(harness.WindowTest):
    def test_banner_bytes(self):
        game = self.started_game()
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        lines = game.stdout().split(b"\n")
        self.assertEqual(lines, BANNER.split(b"\n"), "five lines, each ended by a line feed")
        self.assertEqual(lines[0], b"=" * 60)
        self.assertEqual(lines[4].decode("utf-8"), "현재 플랫폼: Linux")


class NoWindow(unittest.TestCase):
    def test_a_window_that_cannot_open(self):
        for what, display, driver, reason in NO_WINDOW:
            with self.subTest(what=what), harness.Game(display, extra_env={"SDL_VIDEODRIVER": driver} if driver else None) as game:
                self.assertEqual(game.wait_exit(), 1)
                self.assertEqual(game.stdout(), BANNER, "nothing on stdout but the banner")
                errors = game.stderr_lines()
                self.assertEqual(len(errors), 1, f"one line on stderr, not {errors}")
                self.assertIn(reason, errors[0])
                if driver:
                    self.assertNotIn("no display found", errors[0], "SDL's own reason, as the driver was asked for")
                self.assertFalse(os.path.exists(os.path.dirname(game.log_path())), "no session log folder")


class NoSoundServer(harness.WindowTest):
    """Sound is never started, so a sound system that isn't there changes
    nothing: the window opens and a question can be answered."""

    def test_plays_without_a_sound_server(self):
        for driver in AUDIO_DRIVERS:
            env = {"PULSE_SERVER": "unix:/nonexistent/tellavo-no-pulse"}
            if driver is not None:
                env["SDL_AUDIODRIVER"] = driver
            with self.subTest(driver=driver), harness.Game(self.xvfb.display, extra_env=env) as game:
                game.start()
                game.key("space")
                right, wrong = game.play(1)
                game.close_window()
                self.assertEqual(game.wait_exit(), 0)
                self.assertSessionRows(game, ("stopped", right, wrong))
                self.assertQuietRun(game)


class CommandLine(unittest.TestCase):
    """--version and --help answer and end without a window (there is no
    display to open one on); anything else is refused with the usage."""

    # (arguments, exit status, stdout: text or a prefix ending in "...", stderr prefix)
    CASES = [
        (["--version"], 0, "Tellavo ", ""),
        (["--help"], 0, "Usage: tellavo [--version | --help | --join LINK | --leave]\n...", ""),
        (["-h"], 0, "Usage: tellavo [--version | --help | --join LINK | --leave]\n...", ""),
        (["--fullscreen"], 2, "", "tellavo: unknown option: --fullscreen\nUsage: tellavo"),
        (["now"], 2, "", "tellavo: unknown option: now\nUsage: tellavo"),
    ]

    def test_options(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for arguments, status, stdout, stderr in self.CASES:
            with self.subTest(arguments=arguments):
                done = subprocess.run([harness.TELLAVO, *arguments], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, timeout=30)
                self.assertEqual(done.returncode, status, done.stderr)
                if stdout.endswith("..."):
                    self.assertTrue(done.stdout.startswith(stdout[:-3]), done.stdout)
                    self.assertLessEqual(len(done.stdout.splitlines()), 6, "a short usage")
                elif arguments == ["--version"]:
                    self.assertRegex(done.stdout, r"^Tellavo \d+\.\d+\.\d+\n$", "one line")
                else:
                    self.assertEqual(done.stdout, stdout)
                self.assertTrue(done.stderr.startswith(stderr), done.stderr)
                if not stderr:
                    self.assertEqual(done.stderr, "")


if __name__ == "__main__":
    harness.main()
