#!/usr/bin/env python3
"""Real clicks and arrow keys in the answer phase: which option each one
submits, in the window as it opens and after the window is resized."""

import time

import harness
from harness import ACCENT, BACKGROUND, OPTION_RECTS, WHITE, centre


# (click position in a 1440 x 900 window, option it submits or None, where it is)
CLICKS = [(centre(rect), i, f"the centre of option {i}") for i, rect in enumerate(OPTION_RECTS)] + [
    ((720, 499), None, "the gap between the columns"),
    ((400, 574), None, "the gap between the rows"),
    ((707, 499), 0, "the last column of option 0"),
    ((708, 499), None, "just right of option 0"),
    ((732, 436), 1, "the top left pixel of option 1"),
    ((1279, 711), 3, "the bottom right pixel of option 3"),
    ((1280, 711), None, "just right of option 3"),
    ((1006, 712), None, "just below option 3"),
    ((720, 300), None, "the board"),
]

# (arrow keys pressed in the answer phase, option that Return then submits)
ARROWS = [
    (["Right"], 1),
    (["Down"], 2),
    (["Right", "Down"], 3),
    (["Right", "Left"], 0),
    (["Down", "Up"], 0),
]

# (window size, scale of the logical screen, its offset in the window,
#  points that lie in the letterbox)
RESIZES = [
    ((1920, 1080), 1.2, (96, 0), [(48, 540), (1872, 540), (40, 40), (1880, 1040)]),
    ((1200, 1000), 1200 / 1440, (0, 125), [(600, 60), (600, 940), (20, 20), (1180, 980)]),
]


def farthest_option(point):
    """The option farthest from `point`: clicked after a click at `point` that
    must submit nothing, it shows that nothing was submitted, and no mistaken
    hit test would pick it for `point`."""
    return max(range(len(OPTION_RECTS)),
               key=lambda i: (centre(OPTION_RECTS[i])[0] - point[0]) ** 2 + (centre(OPTION_RECTS[i])[1] - point[1]) ** 2)


def scaled(point, scale, offset):
    return round(offset[0] + point[0] * scale), round(offset[1] + point[1] * scale)


class Clicks(harness.WindowTest):
    def test_a_click_submits_the_option_under_it(self):
        game = self.started_game()
        game.key("space")
        for point, option, where in CLICKS:
            with self.subTest(point=point, where=where):
                game.next_question()
                if option is None:
                    probe = farthest_option(point)
                    game.click(point, centre(OPTION_RECTS[probe]), keys_first=["space"])
                    self.assertEqual(game.choice()[0], probe, f"a click on {where} submits nothing")
                else:
                    game.click(point, keys_first=["space"])
                    self.assertEqual(game.choice()[0], option, f"a click on {where}")

    def test_arrow_keys_move_the_focus_and_clicks_leave_it(self):
        game = self.started_game()
        game.key("space")
        for keys, option in ARROWS:
            with self.subTest(keys=keys):
                game.next_question()
                game.key("space", *keys, "Return")
                self.assertEqual(game.choice()[0], option)

        # The ring stays where the arrows put it when a click submits another option.
        game.next_question()
        game.click(centre(OPTION_RECTS[3]), keys_first=["space", "Right"])
        self.assertEqual(game.choice()[0], 3)
        shot = game.screenshot()
        captured = time.monotonic()
        self.assertPixel(shot, (728, 499), ACCENT, "the ring on option 1 during the feedback")
        self.assertPixel(shot, (156, 499), BACKGROUND, "no ring on option 0")
        self.assertPixel(shot, (728, 649), BACKGROUND, "no ring on option 3, which was clicked")
        game.next_question()
        self.assertGreater(game.matched_at, captured, "the capture was taken during the feedback")
        # A new question puts the focus back on the first option.
        game.key("space", "Return")
        self.assertEqual(game.choice()[0], 0)


class ResizedWindow(harness.WindowTest):
    """The logical screen is scaled to fit the window, keeping its shape; a
    click lands on the option drawn under it."""

    def test_clicks_after_resizing(self):
        for size, scale, offset, letterbox in RESIZES:
            with self.subTest(size=size):
                game = harness.Game(self.xvfb.display)
                with game:
                    game.start()
                    game.key("space")
                    game.next_question()
                    game.key("space")
                    game.resize(*size)
                    board = scaled((200, 300), scale, offset)
                    shot = game.screenshot_showing(
                        lambda capture: (capture.width, capture.height) == size and capture.pixel(*board) == WHITE,
                        f"the frame scaled to {size[0]}x{size[1]}")
                    for point in letterbox:
                        self.assertPixel(shot, point, BACKGROUND, "the letterbox")
                    self.assertPixel(shot, scaled((1276, 300), scale, offset), WHITE, "the board's right end")
                    self.assertPixel(shot, scaled((1286, 300), scale, offset), BACKGROUND, "right of the board")
                    game.click(scaled(centre(OPTION_RECTS[3]), scale, offset))
                    self.assertEqual(game.choice()[0], 3)
                    game.next_question()
                    game.click(scaled(centre(OPTION_RECTS[1]), scale, offset), keys_first=["space"])
                    self.assertEqual(game.choice()[0], 1)


if __name__ == "__main__":
    harness.main()
