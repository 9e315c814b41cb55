#!/usr/bin/env python3
"""What the window shows: its size on desktops of several sizes, and the
colours of the play screen in the study phase and in the answer phase, read
back from real captures."""

import unittest

import harness
from harness import ACCENT, BACKGROUND, PANEL_BORDER, SOFT_BLUE, WHITE

STUDY = "study"
ANSWER = "answer"

# (point, colour in the study phase, colour in the answer phase, what is there);
# None where text may lie in that phase.
PLAY_SCREEN_PIXELS = [
    ((40, 860), BACKGROUND, BACKGROUND, "the empty corner below everything"),
    ((1360, 480), BACKGROUND, BACKGROUND, "beside the options, right of the board's column"),
    ((161, 270), PANEL_BORDER, PANEL_BORDER, "the board's left border"),
    ((1278, 270), PANEL_BORDER, PANEL_BORDER, "the board's right border"),
    ((1280, 270), BACKGROUND, BACKGROUND, "just right of the board"),
    ((200, 300), WHITE, WHITE, "inside the board"),
    ((200, 460), SOFT_BLUE, WHITE, "the study panel, later the first option"),
    ((1250, 520), SOFT_BLUE, WHITE, "the study panel, later the second option"),
    ((161, 490), PANEL_BORDER, PANEL_BORDER, "the study panel's border, later the first option's"),
    ((1250, 700), BACKGROUND, WHITE, "below the hint, later the fourth option"),
    ((156, 499), BACKGROUND, ACCENT, "left of the first option: its focus ring"),
    ((434, 432), BACKGROUND, ACCENT, "above the first option: its focus ring"),
    ((711, 499), None, ACCENT, "right of the first option: its focus ring"),
    ((434, 566), None, ACCENT, "below the first option: its focus ring"),
    ((158, 499), BACKGROUND, BACKGROUND, "the gap between the ring and the first option"),
    ((728, 499), None, BACKGROUND, "left of the second option: no ring there"),
    ((720, 499), None, BACKGROUND, "the gap between the two columns of options"),
    ((400, 574), None, BACKGROUND, "the gap between the two rows of options"),
]

# Desktop size -> window size, and the fourth option's rectangle there.
WINDOW_SIZES = [
    ((1920, 1080), (1440, 900), (732, 586, 548, 126)),
    ((1440, 900), (1380, 810), (702, 586, 548, 126)),
    ((1366, 768), (1306, 740), (665, 581, 548, 121)),
    ((1024, 768), (1100, 740), (562, 581, 498, 121)),
]


def ink(pixel):
    """A pixel of body text: close to its dark colour, far from every panel's."""
    return max(pixel) < 120


# (region, phase in which text is set there, what the text is)
TEXT_REGIONS = [
    ((188, 158, 1064, 224), STUDY, "the prompt on the board"),
    ((188, 158, 1064, 224), ANSWER, "the prompt on the board"),
    ((170, 446, 1100, 87), STUDY, "the digits in the study panel"),
    ((160, 561, 1120, 61), STUDY, "the hint below the study panel"),
] + [((x + 10, y + 10, w - 20, h - 20), ANSWER, f"the label of option {i}")
     for i, (x, y, w, h) in enumerate(harness.OPTION_RECTS)]


class PlayScreen(harness.WindowTest):
    def test_study_and_answer_phase(self):
        game = self.started_game()
        game.key("space")
        game.expect(r"question 1\.1 answer")
        panel = (200, 460)
        shots = {STUDY: game.screenshot_showing(lambda shot: shot.pixel(*panel) == SOFT_BLUE, "the study panel")}
        game.key("space")
        shots[ANSWER] = game.screenshot_showing(lambda shot: shot.pixel(*panel) != SOFT_BLUE, "the options")
        self.assertEqual((shots[STUDY].width, shots[STUDY].height), (1440, 900))
        for point, study, answer, what in PLAY_SCREEN_PIXELS:
            for phase, colour in ((STUDY, study), (ANSWER, answer)):
                if colour is None:
                    continue
                with self.subTest(phase=phase, point=point):
                    self.assertPixel(shots[phase], point, colour, f"{phase} phase, {what}")
        for region, phase, what in TEXT_REGIONS:
            with self.subTest(phase=phase, region=region):
                self.assertGreater(shots[phase].count(region, ink), 200, f"{phase} phase: {what} is drawn")
        self.assertEqual(shots[ANSWER].count((170, 446, 1100, 87), SOFT_BLUE), 0,
                         "the study panel is gone in the answer phase")


class WindowSize(unittest.TestCase):
    """The window is sized from the desktop it opens on, and the layout
    follows that size: the fourth option is where the size puts it."""

    def test_window_follows_the_desktop(self):
        for desktop, window, fourth in WINDOW_SIZES:
            with self.subTest(desktop=desktop), harness.Xvfb(*desktop) as xvfb, harness.Game(xvfb.display) as game:
                game.start()
                self.assertEqual(game.geometry()[2:], window)
                self.assertEqual(game.title(), "Tellavo")
                game.key("space")
                game.expect(r"question 1\.1 answer")
                game.click(harness.centre(fourth), keys_first=["space"])
                self.assertEqual(game.expect(r"choice (\d) ").group(1), "3")


if __name__ == "__main__":
    harness.main()
