#!/usr/bin/env python3
"""Leaving a game: Escape in the middle of a level, closing the window in the
middle of a level and in the menu. Each leaves the session log with exactly
the row it should, and a closed window ends the process with status 0."""

import os
import time

import harness
from harness import BOARD_RECT, WHITE

# How a window gets closed. The window manager's way is a WM_DELETE_WINDOW
# message, sent here as one would be; SIGTERM is what a session logout or
# `kill` sends, and SDL turns it into the same quit event.
CLOSES = [
    ("close button", harness.Game.close_window),
    ("SIGTERM", harness.Game.terminate),
]

ANSWERS_BEFORE = 3  # answers given before leaving; the fourth question is on show

# (phase of the fourth question in which Escape is pressed, keys that reach it)
ESCAPE_PHASES = [
    ("study phase", []),
    ("answer phase", ["space"]),
]

# The toast lies in this band at the bottom of the play screen; its plate is white.
TOAST_BAND = (0, 790, 1440, 110)

# Longer than the feedback countdown (72 frames) even when frames come slowly.
LONGER_THAN_FEEDBACK = 3.0


class Escape(harness.WindowTest):
    def assertMenuIsBack(self, game):
        game.expect(r"state menu$")
        shot = game.settled_screenshot()
        if shot.count(BOARD_RECT, WHITE) != 0:
            self.fail(f"the board is still drawn over the menu; capture kept at {shot.save(self.id())}")

    def test_escape_in_a_question(self):
        for phase, keys in ESCAPE_PHASES:
            with self.subTest(phase=phase), harness.Game(self.xvfb.display) as game:
                game.start()
                game.key("space")
                right, wrong = game.play(ANSWERS_BEFORE)
                game.next_question()
                game.key(*keys, "Escape")
                self.assertMenuIsBack(game)
                self.assertSessionRows(game, ("stopped", right, wrong))
                # Quitting from the menu afterwards adds nothing.
                game.close_window()
                self.assertEqual(game.wait_exit(), 0)
                self.assertSessionRows(game, ("stopped", right, wrong))
                self.assertQuietRun(game)

    def test_escape_during_feedback(self):
        game = self.started_game()
        game.key("space")
        right, wrong = game.play(ANSWERS_BEFORE)
        game.key("Escape")
        self.assertMenuIsBack(game)
        self.assertSessionRows(game, ("stopped", right, wrong))
        # The countdown was stopped with the game: nothing advances afterwards.
        time.sleep(LONGER_THAN_FEEDBACK)
        self.assertEqual(game.unread(r"question |state "), [])
        # A new game starts at the first question, without the old toast.
        game.key("space")
        self.assertEqual(game.next_question()[:2], (1, 1))
        shot = game.settled_screenshot()
        self.assertEqual(shot.count(TOAST_BAND, WHITE), 0, "no feedback toast on the new game's first question")
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        self.assertSessionRows(game, ("stopped", right, wrong), ("stopped", 0, 0))
        self.assertQuietRun(game)


class Closing(harness.WindowTest):
    def test_closing_in_the_middle_of_a_level(self):
        for how, close in CLOSES:
            with self.subTest(how=how), harness.Game(self.xvfb.display) as game:
                game.start()
                game.key("space")
                right, wrong = game.play(ANSWERS_BEFORE)
                game.next_question()
                close(game)
                self.assertEqual(game.wait_exit(), 0)
                self.assertSessionRows(game, ("stopped", right, wrong))
                self.assertQuietRun(game)

    def test_closing_in_the_menu(self):
        for how, close in CLOSES:
            with self.subTest(how=how), harness.Game(self.xvfb.display) as game:
                game.start()
                close(game)
                self.assertEqual(game.wait_exit(), 0)
                self.assertFalse(os.path.exists(game.log_path()), "no game was played, so no row is written")
                self.assertQuietRun(game)


if __name__ == "__main__":
    harness.main()
