#!/usr/bin/env python3
"""The progress view in a real window after two sessions played: P opens it
from the menu, the chart shows a bar and a dot for each session, its date and
the chosen session's figures are drawn, nothing spills between its panels,
and Escape returns. The capture is kept in build/screenshots/."""

import os
import re
import subprocess

import harness
from harness import ACCENT, BACKGROUND, SOFT_BLUE

HEADER = (82, 106, 158)
BLACK = (46, 52, 64)


def ink(pixel):
    """Text in black or dark grey, antialiased edges included."""
    return max(pixel) < 160


def rect_of(found, name):
    return tuple(int(v) for v in re.search(name + r" (\d+) (\d+) (\d+) (\d+)", found).groups())


class ProgressView(harness.WindowTest):
    def play_right(self, game, count):
        for _ in range(count):
            _, _, right_option = game.next_question()
            self.assertTrue(game.answer(right_option))

    def test_two_sessions_on_the_chart(self):
        game = self.started_game()
        # The first session: a level of five, all right, left at the next level's first question.
        game.key("space")
        self.play_right(game, 5)
        game.expect(r"state level_complete$")
        game.key("space")
        game.expect(r"question 2\.1 answer")
        game.key("Escape")
        game.expect(r"state menu$")
        # The second: two right and one wrong.
        game.key("space")
        self.play_right(game, 2)
        _, _, right_option = game.next_question()
        self.assertFalse(game.answer((right_option + 1) % 4))
        game.key("Escape")
        game.expect(r"state menu$")
        self.assertSessionRows(game, ("stopped", 5, 0), ("stopped", 2, 1))

        game.key("p")
        found = game.expect(r"progress sessions (\d+) .*$").group(0)
        game.expect(r"state progress$")
        self.assertIn("progress sessions 2 ", found)
        chart = rect_of(found, "chart")
        plot = rect_of(found, "plot")
        chosen = rect_of(found, "chosen")
        slot = int(re.search(r"slot (\d+)", found).group(1))
        shot = game.settled_screenshot()
        self.keep(shot)

        px, py, pw, ph = plot
        bottom = py + ph
        # The axes reach just above what is shown: scores to 10, levels to 2.
        for index, (score, levels, colour) in enumerate([(5, 1, HEADER), (2, 0, ACCENT)]):
            column = (px + index * slot, py, slot, ph - 1)
            with self.subTest(session=index + 1):
                self.assertGreater(shot.count(column, colour), 0, "the score's bar")
                self.assertPixel(shot, (column[0] + slot // 2, bottom - score * ph // 10 + ph // 8), colour,
                                 "the bar stands as high as its score on the scaled axis")
                self.assertGreater(shot.count((column[0], py, slot, ph + 8), BLACK), 10, "the levels' dot")
                self.assertPixel(shot, (column[0] + slot // 2, bottom - levels * ph // 2), BLACK,
                                 "the dot at the levels finished")
        self.assertEqual(shot.count((px + 2 * slot, py, pw - 2 * slot, ph - 4), HEADER), 0,
                         "no bars beyond the two sessions")
        self.assertGreater(shot.count((px, bottom + 4, pw, chart[1] + chart[3] - bottom - 8), ink), 100,
                           "the date under the chart")
        self.assertGreater(shot.count((px - 80, py - 30, 70, ph + 60), ink), 100, "the score axis labels")
        cx, cy, cw, ch = chosen
        self.assertGreater(shot.count((cx, cy, cw, ch), SOFT_BLUE), cw * ch // 2, "the chosen session's card")
        self.assertGreater(shot.count((cx + 8, cy + 8, cw - 16, ch - 16), ink), 1500, "the chosen session's figures")
        # The gap between the chart and the card holds nothing.
        gap = (chart[0] + chart[2] + 1, chart[1], cx - chart[0] - chart[2] - 2, chart[3])
        self.assertEqual(shot.count(gap, BACKGROUND), gap[2] * gap[3], "nothing spills between the panels")

        game.key("Escape")
        game.expect(r"state menu$")
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        self.assertQuietRun(game)

    def keep(self, shot):
        """The capture, for a person to look at: build/screenshots/progress-native.png."""
        folder = os.path.join(os.path.dirname(harness.ARTIFACT_DIR or "."), "..", "screenshots")
        folder = os.path.normpath(folder)
        os.makedirs(folder, exist_ok=True)
        ppm = os.path.join(folder, "progress-native.ppm")
        with open(ppm, "wb") as out:
            out.write(shot.raw)
        subprocess.run(["convert", ppm, os.path.join(folder, "progress-native.png")], check=False)
        os.remove(ppm)


if __name__ == "__main__":
    harness.main()
