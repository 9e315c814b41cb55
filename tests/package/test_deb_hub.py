#!/usr/bin/env python3
"""The tellavo-hub Debian package as an administrator meets it, without a
running systemd: lintian on both packages, the service unit through
systemd-analyze (verify, and its sandbox's exposure), and, as root, the
package's maintainer scripts run in a private mount namespace over a copy of
/etc and an empty /var/lib (so the machine itself is left as it was): they
make the system user and its private folder, the hub starts as that user
from the unit's own command line, answers on loopback and serves the game's page, and a purge
deletes the folder.

Usage: test_deb_hub.py --deb tellavo-hub_<version>_<arch>.deb --game-deb tellavo_<version>_<arch>.deb
"""
import argparse
import json
import os
import pwd
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

DEB = GAME_DEB = ROOT = CONTROL = ""
USER = "tellavo-hub"
DATA = "/var/lib/tellavo-hub"
UNIT = "lib/systemd/system/tellavo-hub.service"


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300, **kwargs)


def unit_settings():
    """The [Service] section's settings, each name with its values in order."""
    settings = {}
    section = None
    with open(os.path.join(ROOT, UNIT), encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section == "[Service]" and "=" in line and not line.startswith("#"):
                name, value = line.split("=", 1)
                settings.setdefault(name, []).append(value)
    return settings


def service_command(listen):
    """The unit's ExecStart as systemd would run it with TELLAVO_HUB_LISTEN set
    to `listen` and no settings file: ${VAR} is one word, an empty $VAR none."""
    words = []
    for word in shlex.split(unit_settings()["ExecStart"][0]):
        if word == "${TELLAVO_HUB_LISTEN}":
            words.append(listen)
        elif word != "$TELLAVO_HUB_OPTIONS":
            words.append(word)
    words[0] = os.path.join(ROOT, words[0].lstrip("/"))
    return words


class HubPackage(unittest.TestCase):
    def test_lintian_reports_nothing_on_either_package(self):
        for deb in (DEB, GAME_DEB):
            with self.subTest(package=os.path.basename(deb)):
                done = run(["lintian", "--fail-on", "error,warning", deb])
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual([line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")], [])

    def test_the_unit_verifies_and_keeps_the_hub_in_a_narrow_sandbox(self):
        # The unit is checked inside the unpacked tree, beside the host's own units it names.
        host_units = os.path.join(ROOT, "usr", "lib", "systemd", "system")
        if not os.path.isdir(host_units):
            shutil.copytree("/lib/systemd/system", host_units, symlinks=True)
        done = run(["systemd-analyze", "verify", "--man=no", f"--root={ROOT}", os.path.join(ROOT, UNIT)])
        self.assertEqual((done.returncode, done.stdout), (0, ""))
        done = run(["systemd-analyze", "security", "--offline=yes", f"--root={ROOT}", "--threshold=20",
                    "--no-pager", "tellavo-hub.service"])
        self.assertEqual(done.returncode, 0, done.stdout[-3000:])
        settings = unit_settings()
        self.assertEqual((settings["User"], settings["StateDirectory"]), ([USER], ["tellavo-hub"]))
        self.assertIn("TELLAVO_HUB_LISTEN=127.0.0.1:8765", settings["Environment"])
        command = service_command("127.0.0.1:8765")
        self.assertEqual(command[command.index("--data") + 1], DATA)

    @unittest.skipUnless(os.getuid() == 0, "the maintainer scripts run as root")
    def test_maintainer_scripts_make_the_user_and_folder_and_the_hub_serves_as_that_user(self):
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", sys.executable, "-B",
                               os.path.abspath(__file__), "--inside", json.dumps([DEB, ROOT, CONTROL])],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        seen = json.loads(done.stdout)
        self.assertEqual(seen["postinst"], [0, 0], "configure twice, as an upgrade does")
        self.assertEqual(seen["user"]["shell"], "/usr/sbin/nologin")
        self.assertEqual(seen["user"]["home"], DATA)
        self.assertLess(seen["user"]["uid"], 1000, "a system user")
        self.assertEqual(seen["folder"], {"owner": USER, "mode": "0o700"})
        self.assertEqual(seen["served_as"], USER)
        self.assertEqual((seen["answer"]["status"], seen["answer"]["error"]), (401, "unauthorized"))
        self.assertEqual(seen["first_admin_file"], {"owner": USER, "mode": "0o600"})
        self.assertEqual(seen["game_page"], {"status": 200, "is_the_game": True})  # the packaged browser build
        self.assertFalse(seen["folder_after_purge"])


# --- Inside the private mount namespace -------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def owner_and_mode(path):
    info = os.stat(path)
    return {"owner": pwd.getpwuid(info.st_uid).pw_name, "mode": oct(stat.S_IMODE(info.st_mode))}


def ask(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as refused:
        return refused.code, json.load(refused)


def inside(deb, root, control):
    """Runs the package's scripts against a private /etc and /var/lib; prints what it saw as JSON."""
    global ROOT
    ROOT = root
    scratch = tempfile.mkdtemp(prefix="tellavo-hub-etc-")
    shutil.copytree("/etc", os.path.join(scratch, "etc"), symlinks=True)
    os.mkdir(os.path.join(scratch, "var-lib"), 0o755)
    for copy, over in (("etc", "/etc"), ("var-lib", "/var/lib")):
        subprocess.run(["mount", "--bind", os.path.join(scratch, copy), over], check=True)
    env = dict(os.environ, DPKG_MAINTSCRIPT_PACKAGE="tellavo-hub", DPKG_MAINTSCRIPT_NAME="postinst",
               DPKG_ROOT="")
    postinst = [subprocess.run([os.path.join(control, "postinst"), "configure", version], env=env,
                               stdout=sys.stderr, stderr=sys.stderr, timeout=120).returncode
                for version in ("", "1.0.0")]
    user = pwd.getpwnam(USER)
    seen = {"postinst": postinst, "user": {"uid": user.pw_uid, "home": user.pw_dir, "shell": user.pw_shell},
            "folder": owner_and_mode(DATA)}
    port = free_port()
    hub = subprocess.Popen(["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--init-groups", "--",
                            *service_command(f"127.0.0.1:{port}")],
                           stdout=subprocess.PIPE, stderr=sys.stderr, text=True, cwd="/")
    try:
        banner = hub.stdout.readline()
        if not banner.startswith("Tellavo hub"):
            raise SystemExit(f"the hub did not start: {banner}")
        seen["served_as"] = pwd.getpwuid(os.stat(f"/proc/{hub.pid}").st_uid).pw_name
        status, answer = ask(port, "/api/v1/players")
        seen["answer"] = {"status": status, "error": answer.get("error")}
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10) as page:
            seen["game_page"] = {"status": page.status, "is_the_game": b"<title>Tellavo</title>" in page.read()}
        deadline = time.time() + 10
        while not os.path.exists(f"{DATA}/first-admin-password.txt") and time.time() < deadline:
            time.sleep(0.1)
        seen["first_admin_file"] = owner_and_mode(f"{DATA}/first-admin-password.txt")
    finally:
        hub.terminate()
        hub.wait(10)
    env["DPKG_MAINTSCRIPT_NAME"] = "postrm"
    subprocess.run([os.path.join(control, "postrm"), "purge"], env=env, stdout=sys.stderr, check=True, timeout=120)
    seen["folder_after_purge"] = os.path.exists(DATA)
    for over in ("/var/lib", "/etc"):
        subprocess.run(["umount", over], check=True)
    shutil.rmtree(scratch)
    print(json.dumps(seen))


def main():
    global DEB, GAME_DEB, ROOT, CONTROL
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb")
    parser.add_argument("--game-deb")
    parser.add_argument("--inside")
    args, rest = parser.parse_known_args()
    if args.inside:
        inside(*json.loads(args.inside))
        return
    DEB, GAME_DEB = os.path.abspath(args.deb), os.path.abspath(args.game_deb)
    if not os.path.isfile(DEB) or not os.path.isfile(GAME_DEB):
        print(f"no Debian packages at {DEB} and {GAME_DEB}: run make deb", file=sys.stderr)
        sys.exit(77)
    ROOT = tempfile.mkdtemp(prefix="tellavo-hub-deb-root-")
    CONTROL = tempfile.mkdtemp(prefix="tellavo-hub-deb-control-")
    os.chmod(ROOT, 0o755)  # the hub's user must reach the program
    try:
        subprocess.run(["dpkg-deb", "-x", DEB, ROOT], check=True)
        subprocess.run(["dpkg-deb", "-e", DEB, CONTROL], check=True)
        unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
        shutil.rmtree(CONTROL, ignore_errors=True)


if __name__ == "__main__":
    main()
