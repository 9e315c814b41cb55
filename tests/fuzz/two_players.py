#!/usr/bin/env python3
"""Two games playing at once into one log folder leave one header and whole rows."""
import csv
import pathlib
import subprocess
import sys
import tempfile

HEADER = ["game", "status", "started_at", "ended_at", "duration_seconds", "language", "levels_cleared",
          "correct_actions", "wrong_actions", "hints_used", "restarts", "score"]


def main():
    fuzzer = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        players = [subprocess.Popen([fuzzer, "--seed", str(seed), "--events", "6000", "--log-dir", folder, "--shared-log", "yes"],
                                    stdout=subprocess.PIPE, text=True) for seed in (11, 12)]
        outputs = [p.communicate(timeout=500)[0] for p in players]
        ended = 0
        for player, output in zip(players, outputs):
            print(output, end="")
            if player.returncode != 0:
                print("a player failed\n0 passed, 1 failed")
                return 1
            ended += int(output.split(" sessions ended")[0].rsplit(", ", 1)[1])
        with open(pathlib.Path(folder) / "selvaro_37_digit_span_backward_sessions.csv", newline="", encoding="utf-8") as f:
            records = list(csv.reader(f))
        problems = []
        if not records or records[0] != HEADER:
            problems.append("the first record is not the header")
        if sum(1 for r in records if r == HEADER) != 1:
            problems.append("the header appears more than once")
        rows = records[1:]
        if len(rows) != ended:
            problems.append(f"{len(rows)} rows for {ended} ended sessions")
        if any(len(r) != 12 for r in rows):
            problems.append("a row is not whole")
        print(f"two players: {len(rows)} rows from {ended} sessions")
        if problems:
            print("; ".join(problems) + "\n0 passed, 1 failed")
            return 1
        print("1 passed, 0 failed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
