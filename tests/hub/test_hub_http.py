#!/usr/bin/env python3
"""The real tellavo-hub over HTTP and TLS, on SQLite, or on PostgreSQL when
scripts/with-postgres has started a cluster (TELLAVO_TEST_POSTGRES_URL):
its banner and first sign-in, JSON errors, TLS, and the faults a device
meets: an answer lost after the commit, a hub killed mid-batch, and (on
PostgreSQL) the database restarted while devices send.

  test_hub_http.py --hub build/native/hub/tellavo-hub
"""
import argparse
import hashlib
import http.client
import json
import os
import shutil
import socket
import sqlite3
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HUB = None
POSTGRES = os.environ.get('TELLAVO_TEST_POSTGRES_URL')
POSTGRES_CTL = os.environ.get('TELLAVO_TEST_POSTGRES_CTL')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def session_row(row_id, player):
    return {'id': row_id, 'player': player, 'game': 'selvaro_37_digit_span_backward', 'status': 'completed',
            'started_at': '2025-03-05T14:03:07', 'ended_at': '2025-03-05T14:15:37', 'duration_seconds': 750,
            'language': 'ko', 'levels_cleared': 0, 'correct_actions': 95, 'wrong_actions': 5, 'hints_used': 0,
            'restarts': 0, 'score': 95}


def trial_row(row_id, player, question):
    return {'id': row_id, 'player': player, 'game': 'selvaro_37_digit_span_backward',
            'session_started_at': '2025-03-05T14:03:07', 'level': 1 + question // 5, 'question': 1 + question % 5,
            'digits': '5-2-8', 'length': 3, 'options': '8-2-5 | 5-2-8 | 2-8-5 | 2-5-8', 'chosen': 1,
            'chosen_kind': 'reversed', 'correct': 1, 'study_ms': 1200, 'answer_ms': 900, 'input': 'touch',
            'answered_at': '2025-03-05T14:03:10'}


class HubProcess:
    """One tellavo-hub on a data folder (and the test's PostgreSQL, if any)."""

    def __init__(self, folder):
        self.folder = folder
        self.process = None
        self.port = None

    def database_args(self):
        return ['--data', self.folder] + (['--db', POSTGRES] if POSTGRES else [])

    def command(self, *words):
        done = subprocess.run([HUB, *words, *self.database_args()], capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f'tellavo-hub {" ".join(words)}: {done.stderr}')
        return done.stdout

    def start(self, *extra, port=None):
        self.port = port or free_port()
        self.process = subprocess.Popen([HUB, *self.database_args(), '--listen', f'127.0.0.1:{self.port}', *extra],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.banner = self.process.stdout.readline()
        if not self.banner.startswith('Tellavo hub'):
            raise AssertionError('the hub did not start: ' + self.banner + self.process.stderr.read())
        self.rest_of_banner, self.log = [], []
        # Both pipes are read all along, so that a hub that says much never blocks on them.
        threading.Thread(target=self._drain, args=(self.process.stdout, self.rest_of_banner), daemon=True).start()
        threading.Thread(target=self._drain, args=(self.process.stderr, self.log), daemon=True).start()
        return self

    @staticmethod
    def _drain(pipe, lines):
        for line in pipe:
            lines.append(line)

    def kill(self):
        if self.process:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            self.process.stderr.close()

    def request(self, method, path, body=None, token=None, timeout=30):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=timeout)
        headers = {'Content-Type': 'application/json'}
        if token:
            headers['Authorization'] = 'Bearer ' + token
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        connection.request(method, path, body=data, headers=headers)
        response = connection.getresponse()
        payload = response.read()
        connection.close()
        return response.status, json.loads(payload)

    def count(self, table):
        if POSTGRES:
            out = subprocess.run(['psql', POSTGRES, '-tAc', f'SELECT COUNT(*) FROM {table}'], capture_output=True,
                                 text=True, check=True)
            return int(out.stdout.strip())
        with sqlite3.connect(f'file:{self.folder}/hub.sqlite3?mode=ro', uri=True) as db:
            return db.execute(f'SELECT COUNT(*) FROM {table}').fetchone()[0]


def reset_postgres():
    if POSTGRES:
        subprocess.run(['psql', POSTGRES, '-qc', 'DROP SCHEMA public CASCADE; CREATE SCHEMA public;'],
                       check=True, capture_output=True)


class HubOverHttp(unittest.TestCase):
    def setUp(self):
        reset_postgres()
        self.folder = tempfile.mkdtemp(prefix='tellavo-hub-http-')
        self.hub = HubProcess(self.folder)
        self.hub.command('centre', 'add', '햇살 주간보호센터')
        self.player = self.hub.command('player', 'add', '햇살 주간보호센터', 'HS-0001', '--name', '김민지',
                                       '--consent-by', 'guardian').split()[1].rstrip(':')
        self.hub.start()
        self.token = self.enrol()
        self.retries = 0

    def tearDown(self):
        self.hub.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def enrol(self):
        out = self.hub.command('join-code', '햇살 주간보호센터', '--base', f'http://127.0.0.1:{self.hub.port}')
        code = out.split()[2]
        self.assertIn(f'http://127.0.0.1:{self.hub.port}/join/{code}', out)
        status, answer = self.hub.request('POST', '/api/v1/enrol', {'code': code, 'device_name': '거실 태블릿'})
        self.assertEqual(status, 200, answer)
        return answer['token']

    def batches(self, count, rows):
        return self.batches_from(0, count, rows)

    def batches_from(self, first, count, rows):
        return [{'trials': [trial_row(f'b{b}-t{i}', self.player, i) for i in range(rows)],
                 'sessions': [session_row(f'b{b}-s', self.player)]} for b in range(first, first + count)]

    def test_the_first_start_says_where_it_is_and_how_to_sign_in(self):
        self.assertIn(f'http://127.0.0.1:{self.hub.port}/', self.hub.banner)
        deadline = time.time() + 10
        while not any('first-admin-password.txt' in line for line in self.hub.rest_of_banner) and time.time() < deadline:
            time.sleep(0.05)
        said = ''.join(self.hub.rest_of_banner)
        self.assertIn('first-admin-password.txt', said)
        path = os.path.join(self.folder, 'first-admin-password.txt')
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as kept:
            password = kept.read().split('one-time password: ')[1].strip()
        self.assertNotIn(password, self.hub.banner + said)
        status, answer = self.hub.request('POST', '/api/v1/staff/sign-in', {'login': 'admin', 'password': password})
        self.assertEqual((status, answer['must_change_password']), (200, True))
        status, _ = self.hub.request('POST', '/api/v1/staff/password',
                                     {'login': 'admin', 'password': password, 'new_password': 'a password of my own'})
        self.assertEqual(status, 200)
        # Once changed, the next start removes the file and says no more of it.
        self.hub.kill()
        self.hub.start(port=self.hub.port)
        time.sleep(0.5)
        self.assertFalse(os.path.exists(path))
        self.assertNotIn('first-admin-password.txt', ''.join(self.hub.rest_of_banner))

    def test_the_games_page_is_served_as_a_static_host_would_beside_the_hubs_own(self):
        web = os.path.join(self.folder, 'web')
        os.makedirs(web)
        files = {'index.html': b'<!doctype html>page', 'index.html.br': b'br bytes', 'index.html.gz': b'gz bytes',
                 'page.0123456789.js': b'js', 'page.0123456789.js.gz': b'js gz'}
        for name, data in files.items():
            with open(os.path.join(web, name), 'wb') as out:
                out.write(data)
        self.hub.kill()
        self.hub.start('--web', web, port=self.hub.port)

        def get(path, **headers):
            connection = http.client.HTTPConnection('127.0.0.1', self.hub.port, timeout=30)
            connection.request('GET', path, headers=headers)
            response = connection.getresponse()
            body = response.read()
            connection.close()
            return response, body

        # [path, Accept-Encoding, body, coding, caching]
        for path, accept, body, coding, caching in [
                ('/', 'gzip, deflate, br', b'br bytes', 'br', 'no-cache'),
                ('/index.html', 'gzip', b'gz bytes', 'gzip', 'no-cache'),
                ('/index.html', 'identity', b'<!doctype html>page', None, 'no-cache'),
                ('/page.0123456789.js', 'br, gzip', b'js gz', 'gzip', 'public, max-age=31536000, immutable')]:
            with self.subTest(path=path, accept=accept):
                response, got = get(path, **{'Accept-Encoding': accept})
                self.assertEqual((response.status, got), (200, body))
                self.assertEqual(response.getheader('Content-Encoding'), coding)  # once, never compressed again
                self.assertEqual(response.getheader('Cache-Control'), caching)
                self.assertEqual(response.getheader('Vary'), 'Accept-Encoding')
                self.assertEqual(response.getheader('X-Content-Type-Options'), 'nosniff')
        response, _ = get('/', **{'Accept-Encoding': 'br'})
        self.assertEqual(response.getheader('Content-Type'), 'text/html; charset=utf-8')
        again, body = get('/', **{'Accept-Encoding': 'br', 'If-None-Match': response.getheader('ETag')})
        self.assertEqual((again.status, body), (304, b''))
        for path in ('/missing.js', '/../hub.sqlite3', '/%2e%2e/hub.sqlite3', '/.hidden'):
            with self.subTest(path=path):
                self.assertEqual(get(path)[0].status, 404)
        # The hub's own places keep their answers.
        status, answer = self.hub.request('GET', '/api/v1/nothing')
        self.assertEqual((status, answer['error']), (404, 'not_found'))
        self.assertIn('Tellavo'.encode(), get('/staff/')[1])
        self.assertIn(b'join.js', get('/join/ABCD-1234')[1])

    def test_refusals_are_json_that_tell_nothing_of_the_inside(self):
        big = json.dumps({'trials': [], 'pad': ' ' * (2 * 1024 * 1024)}).encode()
        cases = [
            ('GET', '/api/v1/nothing-here', None, None, 404, 'not_found'),
            ('POST', '/api/v1/batch', big, self.token, 413, 'too_large'),
            ('POST', '/api/v1/batch', b'{"sessions": [', self.token, 400, 'bad_json'),
            ('POST', '/api/v1/batch', {'sessions': []}, 'wrong', 401, 'unauthorized'),
            ('GET', '/api/v1/players', None, None, 401, 'unauthorized'),
            ('POST', '/api/v1/enrol', {'code': "' OR 1=1 --"}, None, 403, 'bad_code'),
        ]
        for method, path, body, token, status, error in cases:
            with self.subTest(path=path, error=error):
                got_status, answer = self.hub.request(method, path, body, token)
                self.assertEqual((got_status, answer['error']), (status, error))
                self.assertEqual(set(answer), {'error', 'message'})

    def test_an_answer_lost_after_the_commit_costs_only_a_resend(self):
        batch = self.batches(1, 20)[0]
        body = json.dumps(batch).encode()
        with socket.create_connection(('127.0.0.1', self.hub.port)) as raw:
            raw.sendall(b'POST /api/v1/batch HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\n'
                        b'Authorization: Bearer ' + self.token.encode() +
                        f'\r\nContent-Length: {len(body)}\r\n\r\n'.encode() + body)
            raw.shutdown(socket.SHUT_WR)  # the device is gone before the answer comes
        deadline = time.time() + 10
        while self.hub.count('trials') < 20 and time.time() < deadline:
            time.sleep(0.05)
        status, answer = self.hub.request('POST', '/api/v1/batch', batch, self.token)
        self.assertEqual(status, 200)
        self.assertEqual(len(answer['taken']), 21)
        self.assertEqual((self.hub.count('trials'), self.hub.count('sessions')), (20, 1))

    def send_until_taken(self, batch, hub):
        """The device's side: a batch is sent again until it is answered."""
        for _ in range(400):
            try:
                status, answer = hub.request('POST', '/api/v1/batch', batch, self.token, timeout=10)
                if status == 200:
                    self.assertEqual(answer['refused'], [])
                    return
            except (OSError, http.client.HTTPException, ValueError):
                pass
            self.retries += 1
            time.sleep(0.05)
        self.fail('the batch was never taken')

    def test_a_hub_killed_mid_batch_loses_and_doubles_nothing(self):
        batches = self.batches(30, 200)
        answered = []

        def device():
            for i, batch in enumerate(batches):
                try:
                    status, _ = self.hub.request('POST', '/api/v1/batch', batch, self.token, timeout=10)
                    if status == 200:
                        answered.append(i)
                except (OSError, http.client.HTTPException, ValueError):
                    return

        sender = threading.Thread(target=device)
        sender.start()
        deadline = time.time() + 60
        while len(answered) < 5 and sender.is_alive() and time.time() < deadline:
            time.sleep(0.01)
        self.assertGreaterEqual(len(answered), 5, 'the device could not send before the kill')
        self.hub.kill()
        sender.join()
        self.assertLess(len(answered), len(batches))
        self.hub.start(port=self.hub.port)
        for i, batch in enumerate(batches):
            self.send_until_taken(batch, self.hub)
        self.assertEqual((self.hub.count('trials'), self.hub.count('sessions')), (30 * 200, 30))
        if not POSTGRES:
            with sqlite3.connect(f'file:{self.folder}/hub.sqlite3?mode=ro', uri=True) as db:
                self.assertEqual(db.execute('PRAGMA integrity_check').fetchone()[0], 'ok')

    @unittest.skipUnless(POSTGRES_CTL, 'the database restart needs the PostgreSQL of scripts/with-postgres')
    def test_the_database_restarted_mid_run_loses_and_doubles_nothing(self):
        restarted = threading.Event()

        def restart():
            subprocess.run([POSTGRES_CTL, 'restart', '-m', 'fast'], check=True, capture_output=True)
            restarted.set()

        # The device sends on through the restart and a few batches past it.
        sent, after_restart = 0, 0
        while after_restart < 5:
            if sent == 10:
                threading.Thread(target=restart).start()
            self.send_until_taken(self.batches_from(sent, 1, 100)[0], self.hub)
            sent += 1
            after_restart += restarted.is_set()
        self.assertGreater(self.retries, 0, 'no batch met the database down')
        self.assertEqual((self.hub.count('trials'), self.hub.count('sessions')), (sent * 100, sent))


class HubOverTls(unittest.TestCase):
    def setUp(self):
        reset_postgres()
        self.folder = tempfile.mkdtemp(prefix='tellavo-hub-tls-')
        self.hub = HubProcess(self.folder)

    def tearDown(self):
        self.hub.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_beyond_loopback_the_hub_refuses_to_serve_without_a_certificate(self):
        done = subprocess.run([HUB, *self.hub.database_args(), '--listen', f'0.0.0.0:{free_port()}'],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertIn('TLS', done.stderr)

    def test_its_own_certificate_serves_tls_with_the_printed_fingerprint(self):
        out = self.hub.command('cert', '--out', self.folder, '--host', '127.0.0.1', '--host', 'hub.centre.lan')
        fingerprint = out.split('SHA-256 fingerprint: ')[1].strip()
        certificate = os.path.join(self.folder, 'hub.crt')
        key = os.path.join(self.folder, 'hub.key')
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        # A second pair never overwrites the first, which devices have pinned.
        again = subprocess.run([HUB, 'cert', '--out', self.folder], capture_output=True, text=True)
        self.assertNotEqual(again.returncode, 0)

        self.hub.start('--cert', certificate, '--key', key)
        self.assertIn(f'https://127.0.0.1:{self.hub.port}', self.hub.banner)
        context = ssl.create_default_context(cafile=certificate)
        connection = http.client.HTTPSConnection('127.0.0.1', self.hub.port, context=context, timeout=10)
        connection.request('GET', '/api/v1/players')
        response = connection.getresponse()
        self.assertEqual(response.status, 401)
        der = connection.sock.getpeercert(binary_form=True)
        self.assertEqual(':'.join(f'{b:02X}' for b in hashlib.sha256(der).digest()), fingerprint)
        connection.close()
        with self.assertRaises((http.client.HTTPException, OSError)):
            self.hub.request('GET', '/api/v1/players', timeout=5)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--hub', required=True)
    arguments, rest = parser.parse_known_args()
    HUB = os.path.abspath(arguments.hub)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
