#!/usr/bin/env python3
"""A whole game played with Space and Return alone, as fast as the feedback
allows: 20 levels of 5 questions, always the first option. About two and a
half minutes."""

import time

import harness

LEVELS = 20
QUESTIONS_PER_LEVEL = 5
# The logger counts whole seconds, and our clock and the game's read the same
# wall time from two processes.
DURATION_TOLERANCE = 3


class WholeGame(harness.WindowTest):
    def test_twenty_levels_with_space_and_return(self):
        game = self.started_game()
        first_key = time.monotonic()
        game.key("space")
        questions = []
        right = 0
        for level in range(1, LEVELS + 1):
            for question in range(1, QUESTIONS_PER_LEVEL + 1):
                found = game.expect(r"question (\d+)\.(\d+) answer (\d)$")
                numbers = tuple(int(part) for part in found.groups())
                self.assertEqual(numbers[:2], (level, question))
                questions.append(numbers)
                game.key("space", "Return")
                chosen, was_right = game.choice()
                self.assertEqual(chosen, 0)
                self.assertEqual(was_right, numbers[2] == 0, f"level {level}, question {question}")
                right += was_right
            if level < LEVELS:
                game.expect(r"state level_complete$")
                self.assertEqual(game.unread(r"state game_complete"), [])
                game.key("Return" if level % 2 else "space")
        game.expect(r"state game_complete$", harness.STEP_TIMEOUT)
        feedback_ended = game.matched_at

        self.assertEqual(len(questions), 100)
        rows = self.assertSessionRows(game, ("completed", right, 100 - right))
        duration = int(rows[0]["duration_seconds"])
        self.assertAlmostEqual(duration, feedback_ended - first_key, delta=DURATION_TOLERANCE)
        # The right option is drawn at random: a first option that was always
        # (or never) right would mean the options aren't shuffled.
        self.assertTrue(0 < right < 100, f"{right} of 100 answers on the first option were right")

        trials = self.assertTrialsJoin(game, rows)
        self.assertEqual([(int(t["level"]), int(t["question"])) for t in trials], [q[:2] for q in questions])
        for trial, (level, _, answer) in zip(trials, questions):
            digits = trial["digits"].split("-")
            self.assertEqual(len(digits), int(trial["length"]))
            self.assertEqual(int(trial["length"]), 3 + (level - 1) // 5)
            options = trial["options"].split(" | ")
            self.assertEqual(len(options), 4)
            self.assertEqual(options[answer], " - ".join(reversed(digits)))
            self.assertEqual((trial["chosen"], trial["input"]), ("1", "key"))
            self.assertEqual(trial["correct"], "1" if answer == 0 else "0")
            self.assertEqual(trial["chosen_kind"] == "reversed", answer == 0)
            self.assertIn(trial["chosen_kind"], ("reversed", "as_shown", "swapped", "rotated"))
            self.assertGreaterEqual(int(trial["study_ms"]), 0)
            self.assertGreaterEqual(int(trial["answer_ms"]), 0)

        # Closing the game summary writes nothing more.
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        self.assertSessionRows(game, ("completed", right, 100 - right))
        self.assertQuietRun(game)


if __name__ == "__main__":
    harness.main()
