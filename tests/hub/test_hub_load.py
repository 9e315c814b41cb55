#!/usr/bin/env python3
"""Two tellavo-hub processes on one PostgreSQL (TELLAVO_TEST_POSTGRES_URL,
from scripts/with-postgres) take the batches of 200 simulated devices at
once, 500 trial rows each with their sessions; afterwards the database holds
exactly the rows sent, each once.

  test_hub_load.py --hub build/native/hub/tellavo-hub --load build/native/tellavo_hub_load
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import test_hub_http as hub_http

LOAD = None
DEVICES = 200
TRIALS = 500
BATCH = 100


def run_load(*arguments, timeout=180):
    done = subprocess.run([LOAD, *arguments], capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError(f'tellavo_hub_load {arguments[0]}: {done.stderr}')
    return json.loads(done.stdout)


def centre_with_devices(folder, hubs, devices):
    """A centre with one player and `devices` unused join codes, written one a
    line to a file, the hubs then started: (player id, path of the codes)."""
    first = hubs[0]
    first.command('centre', 'add', '햇살 주간보호센터')
    player = first.command('player', 'add', '햇살 주간보호센터', 'HS-0001', '--consent-by', 'guardian').split()[1].rstrip(':')
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        codes = list(pool.map(lambda _: first.command('join-code', '햇살 주간보호센터').split()[2], range(devices)))
    path = os.path.join(folder, 'codes')
    with open(path, 'w') as out:
        out.write('\n'.join(codes) + '\n')
    for hub in hubs:
        hub.start()
    return player, path


class TwoHubsUnderLoad(unittest.TestCase):
    def setUp(self):
        hub_http.reset_postgres()
        self.folder = tempfile.mkdtemp(prefix='tellavo-hub-load-')
        self.hubs = [hub_http.HubProcess(os.path.join(self.folder, f'hub{n}')) for n in range(2)]
        self.player, self.codes = centre_with_devices(self.folder, self.hubs, DEVICES)

    def tearDown(self):
        for hub in self.hubs:
            hub.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_every_row_sent_is_stored_once(self):
        devices = os.path.join(self.folder, 'devices')
        sizes = ['--trials', str(TRIALS), '--batch', str(BATCH)]
        sent = run_load('api', *[arg for hub in self.hubs for arg in ('--hub', f'http://127.0.0.1:{hub.port}')],
                        '--codes', self.codes, '--player', self.player, '--devices-out', devices, *sizes)
        batches = DEVICES * TRIALS // BATCH
        self.assertEqual(sent['rows'], DEVICES * TRIALS + batches)
        stored = run_load('verify', '--db', hub_http.POSTGRES, '--devices', devices, *sizes)
        self.assertEqual(stored['faults'], [])
        self.assertEqual((stored['devices'], stored['trials'], stored['sessions']), (DEVICES, DEVICES * TRIALS, batches))
        self.assertEqual((self.hubs[0].count('trials'), self.hubs[0].count('sessions')), (DEVICES * TRIALS, batches))
        for hub in self.hubs:
            self.assertIsNone(hub.process.poll(), 'both hubs still serve')


def main():
    global LOAD
    parser = argparse.ArgumentParser()
    parser.add_argument('--hub', required=True)
    parser.add_argument('--load', required=True)
    args, rest = parser.parse_known_args()
    if not hub_http.POSTGRES:
        print('test_hub_load: needs TELLAVO_TEST_POSTGRES_URL (run it under scripts/with-postgres)', file=sys.stderr)
        sys.exit(2)
    hub_http.HUB, LOAD = os.path.abspath(args.hub), os.path.abspath(args.load)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == '__main__':
    main()
