#!/usr/bin/env python3
"""The Debian package as a desktop user meets it: unpacked with dpkg-deb -x
into a temporary root (installing it would touch the machine), checked by
Debian's own validators, and played under Xvfb by an unprivileged user who
starts it by name from the PATH. Its program folder is not theirs to write,
so the session log must land in their XDG data folder.

Usage: test_deb.py --deb tellavo_<version>_<arch>.deb --build-dir DIR
"""

import configparser
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import harness  # noqa: E402

DEB = ""
ROOT = ""  # the unpacked package

DESKTOP = "usr/share/applications/org.tellavo.Tellavo.desktop"
METAINFO = "usr/share/metainfo/org.tellavo.Tellavo.metainfo.xml"
INSTALLED = [
    "usr/bin/tellavo",
    "usr/share/tellavo/RESEARCH_BASIS.md",
    "usr/share/tellavo/assets/fonts/NotoSansCJKkr-Subset-Regular.otf",
    "usr/share/tellavo/assets/fonts/OFL.txt",
    DESKTOP,
    METAINFO,
    "usr/share/icons/hicolor/scalable/apps/tellavo.svg",
    "usr/share/icons/hicolor/256x256/apps/tellavo.png",
    "usr/share/man/man6/tellavo.6.gz",
    "usr/share/doc/tellavo/copyright",
]


def unprivileged():
    """(uid, gid, command prefix) of the user who plays: nobody when the tests
    run as root, the caller otherwise."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid(), []
    nobody = pwd.getpwnam("nobody")
    return nobody.pw_uid, nobody.pw_gid, ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                                          "--clear-groups", "--"]


def package_version():
    return subprocess.run(["dpkg-deb", "--field", DEB, "Version"], stdout=subprocess.PIPE, check=True,
                          text=True).stdout.strip()


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120,
                          **kwargs)


class InstalledGame(harness.Game):
    """The unpacked package's tellavo, started by name by the unprivileged
    user, with a fresh home of its own; self.folder is that home."""

    def __init__(self, display, extra_env=None):
        harness.TELLAVO = os.path.join(ROOT, "usr", "bin", "tellavo")
        super().__init__(display, extra_env)

    def __enter__(self):
        uid, gid, prefix = unprivileged()
        self.folder = tempfile.mkdtemp(prefix="tellavo-home-")
        self.runtime_dir = harness.private_runtime_dir()
        for path in (self.folder, self.runtime_dir):
            os.chown(path, uid, gid)
        env = harness.game_environment(self.display, {
            "HOME": self.folder, "XDG_RUNTIME_DIR": self.runtime_dir, "USER": "nobody",
            "PATH": os.path.join(ROOT, "usr", "bin") + ":/usr/bin:/bin", **self.extra_env})
        env.pop("XDG_DATA_HOME", None)
        self.launch(prefix + ["tellavo"], self.folder, env)
        return self

    def log_folder(self):
        return os.path.join(self.folder, ".local", "share", "tellavo", "session_logs")

    def log_path(self):
        return os.path.join(self.log_folder(), harness.LOG_NAME)


class Package(harness.WindowTest):
    def test_installs_every_file_where_desktops_look(self):
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(ROOT, path)), path)
        self.assertIn(f"tellavo_{package_version()}_", os.path.basename(DEB), "the version is in the name")

    def test_debian_validators_pass(self):
        for command in (["desktop-file-validate", os.path.join(ROOT, DESKTOP)],
                        ["appstreamcli", "validate", "--no-net", os.path.join(ROOT, METAINFO)],
                        ["lintian", "--fail-on", "error", DEB]):
            with self.subTest(tool=command[0]):
                done = run(command)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertFalse([line for line in done.stdout.splitlines() if line.startswith("E:")], done.stdout)

    def test_launcher_names_the_game_in_korean_among_education_and_games(self):
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        with open(os.path.join(ROOT, DESKTOP), encoding="utf-8") as source:
            entry.read_file(source)
        section = entry["Desktop Entry"]
        self.assertEqual(section["Name[ko]"], "텔라보")
        self.assertTrue({"Education", "Game"} <= set(filter(None, section["Categories"].split(";"))))
        self.assertEqual(section["Exec"], "tellavo")
        self.assertTrue(os.path.isfile(os.path.join(ROOT, "usr", "share", "icons", "hicolor", "scalable", "apps",
                                                    section["Icon"] + ".svg")))

    def test_version_and_help_open_no_window(self):
        program = os.path.join(ROOT, "usr", "bin", "tellavo")
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for arguments, status, stdout in ((["--version"], 0, f"Tellavo {package_version()}\n"),
                                          (["--help"], 0, None), (["--bogus"], 2, "")):
            with self.subTest(arguments=arguments):
                done = subprocess.run([program, *arguments], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, timeout=30)
                self.assertEqual(done.returncode, status, done.stderr)
                if stdout is not None:
                    self.assertEqual(done.stdout, stdout)
                if status == 0:
                    self.assertEqual(done.stderr, "")
                else:
                    self.assertTrue(done.stderr.startswith("tellavo: unknown option: --bogus\nUsage: tellavo"))

    def test_plays_as_a_user_and_logs_in_their_data_folder(self):
        before = sorted(os.walk(ROOT))
        game = self.entered(InstalledGame(self.xvfb.display)).start()
        self.assertEqual(game.title(), "Tellavo")
        game.key("space")
        right, wrong = game.play(1)
        game.key("Escape")
        game.expect(r"state menu$")
        game.close_window()
        self.assertEqual(game.wait_exit(), 0)
        self.assertEqual(game.stdout(), harness.BANNER)
        said = [line for line in game.stderr_lines() if not line.startswith("tellavo-trace: ")]
        self.assertEqual(said, [f"Tellavo: session log folder: {game.log_folder()}"])
        self.assertSessionRows(game, ("stopped", right, wrong))
        self.assertEqual(os.stat(game.log_path()).st_uid, unprivileged()[0], "the player's own file")
        self.assertEqual(sorted(os.walk(ROOT)), before, "nothing written into the installed tree")


def main():
    global DEB, ROOT
    values, rest = harness.take_options(sys.argv[1:], ("--deb",))
    DEB = os.path.abspath(values.get("--deb", ""))
    if not os.path.isfile(DEB):
        print(f"no Debian package at {DEB}: run make deb", file=sys.stderr)
        sys.exit(77)
    ROOT = tempfile.mkdtemp(prefix="tellavo-deb-root-")
    os.chmod(ROOT, 0o755)  # the unprivileged player must reach the program
    try:
        subprocess.run(["dpkg-deb", "-x", DEB, ROOT], check=True)
        sys.argv = [sys.argv[0], *rest]
        harness.main()
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)


if __name__ == "__main__":
    main()
