#!/usr/bin/env python3
"""Kill the game with SIGKILL at random moments of play, start it again each
time, and check that every session begun left exactly one whole row.

Each round starts tellavo_kill_player on one log folder, picks a place (the
menu, a study phase, an answer phase, the feedback, a level or game summary,
or recovery itself), waits until the player is there, lets it run a random
few milliseconds more and kills it. A session counts as begun when the player
said so or when its journal is in the folder after the kill. At the end one
more start recovers what the last kill left, and then:
  - the sessions file has one header and one whole row per session begun;
  - a session that ended cleanly has the counts the player reported;
  - every row's right and wrong counts are its trial rows' (the join rule);
  - no journal and no lock of an ended program is left behind.

  kill_test.py PLAYER [--kills N] [--seed N] [--log-dir DIR]
"""
import argparse
import collections
import csv
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GAME = 'selvaro_37_digit_span_backward'
PLACES = ['menu', 'study', 'answer', 'recovery', 'feedback', 'level_complete', 'game_complete']
# How often each place is picked; a game summary takes a whole game to reach.
WEIGHTS = [3, 3, 3, 3, 3, 2, 1]
STEPS = ['claimed', 'written', 'removed']


def journals_in(folder):
    if not os.path.isdir(folder):
        return []
    return [name for name in os.listdir(folder)
            if name.startswith(GAME + '_open_session_') and name.endswith('.csv')]


def journal_started_at(path):
    with open(path, newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f))
    return rows[1][2] if len(rows) > 1 and len(rows[1]) > 2 else None


class Round:
    """One run of the player, read line by line until it is killed or ends."""

    def __init__(self, player, folder, seed, stop_at=None, steady=False):
        command = [player, '--log-dir', folder, '--seed', str(seed)]
        if stop_at:
            command += ['--stop-at', stop_at]
        if steady:
            command += ['--steady']
        env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.buffer = b''
        self.lines = []

    def read_until(self, wanted, timeout):
        """Reads lines until one equals `wanted` (or starts with it); True when found."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.lines:
                if line == wanted or line.startswith(wanted + ' '):
                    return True
            if not self.pump(deadline - time.monotonic()):
                return False
        return False

    def pump(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, timeout))
        if not ready:
            return True
        chunk = os.read(self.process.stdout.fileno(), 65536)
        if not chunk:
            return False
        self.buffer += chunk
        *whole, self.buffer = self.buffer.split(b'\n')
        self.lines += [line.decode() for line in whole]
        return True

    def kill(self):
        """Kills the player (if it still runs) and returns what it wrote on stderr."""
        self.process.kill()
        self.process.wait()
        self.buffer += self.process.stdout.read()
        self.lines += [line.decode() for line in self.buffer.split(b'\n') if line]
        self.buffer = b''
        return self.process.stderr.read().decode()


def read_csv(path):
    if not os.path.exists(path):
        return []
    with open(path, newline='', encoding='utf-8') as f:
        return list(csv.reader(f, strict=True))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('player')
    parser.add_argument('--kills', type=int, default=200)
    parser.add_argument('--seed', type=int, default=20261218)
    parser.add_argument('--log-dir')
    args = parser.parse_args()
    rng = random.Random(args.seed)
    own_folder = args.log_dir is None
    folder = args.log_dir or tempfile.mkdtemp(prefix='tellavo-kill-')
    folder = os.path.join(folder, 'session_logs')
    shutil.rmtree(folder, ignore_errors=True)

    begun = set()                  # sessions' started_at, to the microsecond
    clean = {}                     # started_at -> (right, wrong) for sessions that ended cleanly
    kills = collections.Counter()  # where the kills landed
    problems = []

    for round_number in range(args.kills):
        # Every place once first, then at random.
        place = PLACES[round_number] if round_number < len(PLACES) else rng.choices(PLACES, WEIGHTS)[0]
        if place == 'recovery' and not journals_in(folder):
            place = 'answer'  # nothing to recover yet: leave an open session first
        stop_at = rng.choice(STEPS) if place == 'recovery' else None
        # A summary is reached only by a player who never leaves the game.
        steady = place in ('level_complete', 'game_complete')
        run = Round(args.player, folder, rng.randrange(1 << 30), stop_at, steady)
        if place == 'recovery':
            found = run.read_until('step ' + stop_at, 30)
            if found:
                run.process.wait(timeout=30)  # it kills itself at that step
            landed = 'recovery ' + stop_at if found and 'ready' not in run.lines else 'recovery (missed)'
            errors = run.kill()
        else:
            found = run.read_until('phase ' + place, 120)
            time.sleep(rng.uniform(0, 0.03))
            errors = run.kill()
            landed = place if found else place + ' (not reached)'
        kills[landed] += 1
        if 'ready' not in run.lines and place != 'recovery':
            problems.append(f'round {round_number}: the player never got ready: {errors.strip()}')
        for line in run.lines:
            words = line.split()
            if words[0] == 'open':
                begun.add(words[1])
            elif words[0] == 'closed':
                clean[words[1]] = (int(words[2]), int(words[3]))
        for name in journals_in(folder):
            started = journal_started_at(os.path.join(folder, name))
            if started:
                begun.add(started)
        for line in errors.splitlines():
            if 'damaged' in line or 'could not' in line:
                problems.append(f'round {round_number}: {line}')

    ready = subprocess.run([args.player, '--log-dir', folder, '--quit-when-ready'], capture_output=True, text=True,
                           env=dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy'), timeout=60)
    if ready.returncode != 0:
        problems.append('the last start failed: ' + ready.stderr)

    sessions = read_csv(os.path.join(folder, GAME + '_sessions.csv'))
    trials = read_csv(os.path.join(folder, GAME + '_trials.csv'))
    header, rows = (sessions[0], sessions[1:]) if sessions else ([], [])
    if rows and header[:3] != ['game', 'status', 'started_at']:
        problems.append(f'the sessions file starts with {header}')
    torn = [row for row in rows if len(row) != 12]
    torn_trials = [row for row in trials[1:] if len(row) != 14]
    rows = [row for row in rows if len(row) == 12]

    expected = collections.Counter(started[:19] for started in begun)
    written = collections.Counter(row[2] for row in rows)
    duplicates = sum((written - expected).values())
    if expected != written:
        missing = expected - written
        extra = written - expected
        problems.append(f'rows do not match the sessions begun: missing {dict(missing)}, extra {dict(extra)}')

    # The join rule: per session start, the rows' counts are the trial rows'.
    trial_counts = collections.defaultdict(lambda: [0, 0])
    for row in trials[1:]:
        if len(row) == 14:
            trial_counts[row[1]][0 if row[9] == '1' else 1] += 1
    row_counts = collections.defaultdict(lambda: [0, 0])
    for row in rows:
        row_counts[row[2]][0] += int(row[7])
        row_counts[row[2]][1] += int(row[8])
        if row[11] != row[7]:
            problems.append(f'score is not the right answers: {row}')
    for started in set(row_counts) | set(trial_counts):
        if row_counts[started] != trial_counts[started]:
            problems.append(f'session {started}: row counts {row_counts[started]}, trial rows {trial_counts[started]}')
    for started, (right, wrong) in clean.items():
        matching = [row for row in rows if row[2] == started[:19]]
        if not any(int(row[7]) == right and int(row[8]) == wrong for row in matching):
            problems.append(f'session {started} ended with {right} right and {wrong} wrong, its row says otherwise')

    leftovers = [name for name in os.listdir(folder)
                 if GAME + '_open_session_' in name or '.damaged' in name]
    if leftovers:
        problems.append(f'left behind: {leftovers}')
    if torn or torn_trials:
        problems.append(f'torn rows: {torn + torn_trials}')

    statuses = collections.Counter(row[1] for row in rows)
    print(f'kill test: {args.kills} kills ({", ".join(f"{k} {v}" for k, v in sorted(kills.items()))})')
    print(f'kill test: {sum(expected.values())} sessions begun, {len(rows)} rows '
          f'({", ".join(f"{k} {v}" for k, v in sorted(statuses.items()))}), {len(trials) - 1 if trials else 0} '
          f'trial rows, {duplicates} duplicate rows, '
          f'{len(torn) + len(torn_trials)} torn rows')
    for problem in problems[:20]:
        print('kill test: ' + problem)
    if own_folder and not problems:
        shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    print('1 passed, 0 failed' if not problems else '0 passed, 1 failed')
    return 0 if not problems else 1


if __name__ == '__main__':
    sys.exit(main())
