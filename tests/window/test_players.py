#!/usr/bin/env python3
"""Players on one device, in a real window: with two players in the list the
game opens on the player screen; each player and the guest play one short
game, chosen by a click on their tile after the menu's switch target; each
folder then holds that game's rows alone, and the progress view counts only
the player's own session."""

import csv
import os
import re

import harness

PLAYERS = [
    ("00000000000000a1", "영희", "#d9480f", "2026-12-19T09:00:00"),
    ("00000000000000b2", "똠", "#1971c2", "2026-12-19T09:05:00"),
]


class PlayersGame(harness.Game):
    """A game whose folder holds a list of players before it starts."""

    def launch(self, command, cwd, env):
        folder = os.path.join(cwd, "session_logs", "players")
        os.makedirs(folder)
        with open(os.path.join(folder, "players.csv"), "w", newline="", encoding="utf-8") as out:
            writer = csv.writer(out, lineterminator="\r\n")
            writer.writerow(["id", "name", "color", "added_at"])
            writer.writerows(PLAYERS)
        super().launch(command, cwd, env)

    def start(self):
        """Waits until the window shows the player screen, and finds the window."""
        self.tiles = rects(self.expect(r"^tellavo-trace: players tiles .*$", harness.START_TIMEOUT).group(0))
        self.expect(r"^tellavo-trace: first frame presented", harness.START_TIMEOUT)
        self.expect(r"^tellavo-trace: state players$", harness.START_TIMEOUT)
        return self.find_window()

    def rows_in(self, test, folder, name=harness.LOG_NAME, header=harness.LOG_HEADER):
        path = os.path.join(self.folder, "session_logs", folder, name)
        if not os.path.exists(path):
            return []
        with open(path, newline="", encoding="utf-8") as source:
            rows = list(csv.reader(source, strict=True))
        test.assertEqual(rows[0], header)
        return [dict(zip(header, row)) for row in rows[1:]]


def rects(line):
    return [tuple(int(v) for v in found) for found in re.findall(r"(\d+) (\d+) (\d+) (\d+)", line)]


class Players(harness.WindowTest):
    def choose(self, game, index, tiles=None):
        tiles = tiles or rects(game.expect(r"players tiles .*$").group(0))
        self.assertEqual(len(tiles), len(PLAYERS) + 1, "a tile for each player and the guest's")
        for tile in tiles:
            self.assertGreaterEqual(min(tile[2], tile[3]), 64, "a tile is a large target")
        game.click(harness.centre(tiles[index]))
        switch = rects(game.expect(r"player switch .*$").group(0))[0]
        game.expect(r"state menu$")
        return switch

    def play_one_and_leave(self, game):
        game.key("space")
        _, _, right_option = game.next_question()
        self.assertTrue(game.answer(right_option))
        game.key("Escape")
        game.expect(r"state menu$")

    def test_two_players_and_the_guest_keep_their_own_records(self):
        # entered() starts the game and stops it at the end; a `with` on top
        # would start a second one into the same trace.
        game = self.entered(PlayersGame(self.xvfb.display))
        game.start()
        switch = self.choose(game, 0, game.tiles)
        self.play_one_and_leave(game)
        game.click(harness.centre(switch))
        switch = self.choose(game, 1)
        self.play_one_and_leave(game)
        self.play_one_and_leave(game)
        game.key("p")
        self.assertIn("progress sessions 2 ", game.expect(r"progress sessions .*$").group(0))
        game.key("Escape")
        game.expect(r"state menu$")
        game.click(harness.centre(switch))
        self.choose(game, len(PLAYERS))  # the guest
        self.play_one_and_leave(game)
        game.key("p")
        self.assertIn("progress sessions 1 ", game.expect(r"progress sessions .*$").group(0))
        game.key("Escape")
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)

        counts = {}
        for folder in [os.path.join("players", p[0]) for p in PLAYERS] + [""]:
            sessions = game.rows_in(self, folder)
            trials = game.rows_in(self, folder, harness.TRIAL_NAME, harness.TRIAL_HEADER)
            counts[folder] = (len(sessions), len(trials))
            for trial in trials:
                self.assertIn(trial["session_started_at"], [row["started_at"] for row in sessions],
                              f"a trial of {folder or 'the guest'} belongs to one of its own sessions")
        self.assertEqual(counts, {os.path.join("players", PLAYERS[0][0]): (1, 1),
                                  os.path.join("players", PLAYERS[1][0]): (2, 2), "": (1, 1)})


if __name__ == "__main__":
    harness.main()
