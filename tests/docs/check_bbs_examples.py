#!/usr/bin/env python3
"""Checks the BBS set-up examples and the node wrapper.

Each BBS's example door entry is read with a parser of that BBS's format
(Synchronet's INI, ENiGMA's HJSON through hjson-cli, WWIV's JSON,
Talisman's TOML) and held to what that BBS reads and what the door needs;
the entry shown in each guide must be the example's; the manual page and
the README must name every environment variable the program reads. The wrapper
wishboard-node is run with a stand-in program and with the real one.

Usage: check_bbs_examples.py SOURCE_DIR PROGRAM_DIR
"""
import configparser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import tomllib  # Python 3.11 and later
except ImportError:
    tomllib = None

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 2 else "."
PROGRAM_DIR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""
EXAMPLES = os.path.join(SOURCE, "examples")
BBS = os.path.join(EXAMPLES, "bbs")
DOCS = os.path.join(SOURCE, "docs")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def guide_block(guide, language):
    """The first fenced block of the given language in a guide."""
    match = re.search(r"```" + language + r"\n(.*?)```", read(os.path.join(DOCS, guide)), re.S)
    if not match:
        raise AssertionError(f"{guide} has no {language} block")
    return match.group(1)


def hjson_to_data(text):
    out = subprocess.run(["hjson-cli", "-j"], input=text, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


class DoorCommandLine:
    """What the door makes of a command line: the words after the program."""

    def __init__(self, words):
        self.words = words
        self.joined = " ".join(words).upper()

    def check(self, test):
        test.assertIn("/FD", self.words, "a BBS with the caller on stdio must pass /FD")
        # The door looks for LOCAL and /FD anywhere in the command line.
        config = self.words[0]
        test.assertNotIn("LOCAL", self.joined, "LOCAL anywhere makes every call local")
        test.assertEqual(self.joined.count("/FD"), 1, self.joined)
        test.assertNotIn(" ", config)


# Bits of Synchronet's xtrn.ini "settings" (sbbsdefs.h) and its drop file types.
MULTIUSER, XTRN_STDIO, STARTUPDIR, XTRN_BIN, XTRN_NATIVE = 1 << 0, 1 << 2, 1 << 6, 1 << 11, 1 << 14
XTRN_TEMP_DIR, XTRN_UART, XTRN_FOSSIL = 1 << 24, 1 << 25, 1 << 26
XTRN_DOOR32 = 12  # counting from XTRN_NONE = 0
SYNCHRONET_KEYS = {"name", "ars", "execution_ars", "type", "settings", "event", "cost", "cmd",
                   "clean_cmd", "startup_dir", "textra", "max_time", "max_inactivity"}


class Synchronet(unittest.TestCase):
    def load(self, text):
        # Synchronet indents keys with tabs; its reader skips leading blanks.
        parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";",))
        parser.read_string("\n".join(line.lstrip() for line in text.splitlines()))
        return parser

    def test_entry(self):
        ini = self.load(read(os.path.join(BBS, "synchronet-xtrn.ini")))
        programs = [s for s in ini.sections() if s.startswith("prog:")]
        self.assertEqual(len(programs), 1)
        _, section, code = programs[0].split(":")
        self.assertRegex(code, r"^[A-Z0-9]{1,16}$")
        self.assertTrue(section)
        entry = ini[programs[0]]
        self.assertEqual(set(entry), SYNCHRONET_KEYS)
        self.assertEqual(int(entry["type"]), XTRN_DOOR32)
        settings = int(entry["settings"], 0)
        for bit, what in ((MULTIUSER, "multiple users"), (XTRN_STDIO, "standard I/O"),
                          (XTRN_NATIVE, "native")):
            self.assertTrue(settings & bit, what)
        for bit, what in ((STARTUPDIR, "drop file in the shared start-up directory"),
                          (XTRN_TEMP_DIR, "drop file in the temp directory"),
                          (XTRN_BIN, "binary I/O skips the BBS's UTF-8 conversion"),
                          (XTRN_UART | XTRN_FOSSIL, "DOS I/O")):
            self.assertFalse(settings & bit, what)
        words = entry["cmd"].split()
        self.assertTrue(os.path.isabs(words[0]))
        DoorCommandLine(words[1:]).check(self)
        self.assertIn("%#", words[1], "each node needs its own configuration")
        self.assertTrue(entry["startup_dir"], "the door runs in its own directory")

    def test_guide_shows_the_example(self):
        shown = self.load(guide_block("setup-synchronet.md", "ini"))
        example = self.load(read(os.path.join(BBS, "synchronet-xtrn.ini")))
        name = shown.sections()[0]
        for key, value in shown[name].items():
            self.assertEqual(example[name][key], value, key)


class Enigma(unittest.TestCase):
    def setUp(self):
        if not shutil.which("hjson-cli"):
            self.skipTest("hjson-cli (Debian package hjson-go) not found")

    def entry(self):
        data = hjson_to_data(read(os.path.join(BBS, "enigma-menu.hjson")))
        menus = data["menus"]
        self.assertEqual(len(menus), 1)
        return next(iter(menus.values()))

    def test_entry(self):
        entry = self.entry()
        self.assertEqual(entry["module"], "abracadabra")
        config = entry["config"]
        for key in ("name", "cmd", "args"):
            self.assertIn(key, config)
        self.assertEqual(config["io"], "stdio")
        self.assertEqual(config["dropFileType"], "DOOR32")
        self.assertIn(config.get("encoding", "cp437"), ("cp437",))
        self.assertNotIn("env", config, "env would replace the door's whole environment")
        self.assertTrue(os.path.isabs(config["cwd"]), "without cwd the door runs in cmd's directory")
        self.assertTrue(os.path.isabs(config["cmd"]))
        self.assertTrue(all(isinstance(a, str) for a in config["args"]))
        DoorCommandLine(config["args"]).check(self)
        self.assertIn("{node}", config["args"][0])

    def test_guide_shows_the_example(self):
        shown = hjson_to_data("{" + guide_block("setup-enigma.md", "hjson") + "}")
        self.assertEqual(shown, {"doorWishboard": self.entry()})


CHAIN_KEYS = {"filename", "description", "exec_mode", "dir", "ansi", "local_only", "multi_user",
              "acs", "regby", "usage", "local_console_cp437", "pause"}
EXEC_MODES = {"none", "DOS", "FOSSIL", "STDIO", "NETFOSS", "SOCK_PORT", "SOCK_UNIX"}


class Wwiv(unittest.TestCase):
    def chains(self):
        with open(os.path.join(BBS, "wwiv-chains.json"), encoding="utf-8") as f:
            data = json.load(f)
        self.assertEqual(data["version"], 1)
        return data["chains"]

    def test_entry(self):
        chains = self.chains()
        self.assertEqual(len(chains), 1)
        chain = chains[0]
        self.assertEqual(set(chain), CHAIN_KEYS)
        self.assertIn(chain["exec_mode"], EXEC_MODES)
        self.assertEqual(chain["exec_mode"], "STDIO")
        self.assertIn(chain["dir"], {"bbs", "temp"})
        self.assertTrue(chain["multi_user"])
        self.assertIsInstance(chain["regby"], list)
        words = chain["filename"].split()
        self.assertTrue(words[0].endswith("/wishboard-node"))
        self.assertEqual(words[1], "%N", "the wrapper takes the node number first")
        DoorCommandLine(["door.cfg"] + words[2:]).check(self)

    def test_guide_shows_the_example(self):
        self.assertEqual(json.loads(guide_block("setup-wwiv.md", "json")), self.chains()[0])


class Talisman(unittest.TestCase):
    def setUp(self):
        if tomllib is None:
            self.skipTest("reading TOML needs Python 3.11 or later")

    def items(self):
        with open(os.path.join(BBS, "talisman-menu.toml"), "rb") as f:
            return tomllib.load(f)["menuitem"]

    def test_entry(self):
        items = self.items()
        self.assertEqual(len(items), 1)
        item = items[0]
        # The attributes Talisman's menu documentation lists for an item.
        self.assertLessEqual(set(item), {"command", "hotkey", "data", "sec_level"})
        self.assertEqual(item["command"], "RUNDOOR")
        self.assertTrue(os.path.isabs(item["data"]), "RUNDOOR takes the script's full path")
        self.assertEqual(len(item["hotkey"]), 1)
        script = os.path.basename(item["data"])
        self.assertTrue(os.access(os.path.join(BBS, script), os.X_OK), script)

    def test_guide_shows_the_example(self):
        shown = tomllib.loads(guide_block("setup-talisman.md", "toml"))["menuitem"]
        self.assertEqual(shown, self.items())


class EnvironmentList(unittest.TestCase):
    """The manual page and the README name every variable the program reads."""

    def variables(self, only=None, skip=None):
        found = set()
        patterns = (r'"(WISHBOARD_[A-Z0-9_]*)"', r'env_?(?:\.|->)get\("([A-Z][A-Z0-9_]*)"\)',
                    r'getenv\("([A-Z][A-Z0-9_]*)"\)')
        for folder, _, files in os.walk(os.path.join(SOURCE, "src")):
            inside = os.path.relpath(folder, os.path.join(SOURCE, "src")).split(os.sep)[0]
            if (only and inside != only) or (skip and inside == skip):
                continue
            for name in files:
                if name.endswith((".cpp", ".h")):
                    text = read(os.path.join(folder, name))
                    for pattern in patterns:
                        found.update(re.findall(pattern, text))
        return found

    def test_every_variable_is_documented(self):
        # The door's variables in wishboard(1), the sysop's program's in
        # wishboard-admin(1); the README names every WISHBOARD_ one.
        readme = read(os.path.join(SOURCE, "README.md"))
        for program, page_name, names in (
                ("wishboard", "wishboard.1", self.variables(skip="admin")),
                ("wishboard-admin", "wishboard-admin.1", self.variables(only="admin"))):
            page = read(os.path.join(DOCS, page_name)).replace("\\", "")
            if program == "wishboard":
                self.assertIn("WISHBOARD_CONSOLE", names)  # the scan itself works
            else:
                self.assertIn("VISUAL", names)
            for name in sorted(names):
                with self.subTest(program=program, variable=name):
                    self.assertIn(name, page)
                    if name.startswith("WISHBOARD_"):
                        self.assertIn(name, readme)


class Wrapper(unittest.TestCase):
    """wishboard-node: from the door's directory, PCBNODE set, door.cfg."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.door = os.path.join(self.tmp, "door")
        os.mkdir(self.door)
        for path in (os.path.join(EXAMPLES, "wishboard-node"), os.path.join(BBS, "talisman-door.sh")):
            shutil.copy2(path, self.door)
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        self.record = os.path.join(self.tmp, "record")
        with open(os.path.join(self.bin, "wishboard"), "w") as f:
            f.write('#!/bin/sh\n{ pwd; echo "$PCBNODE"; echo "$*"; } > "%s"\n' % self.record)
        os.chmod(os.path.join(self.bin, "wishboard"), 0o755)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_script(self, name, *args, path=None):
        env = dict(os.environ, PATH=(path or self.bin) + ":/usr/bin:/bin")
        env.pop("PCBNODE", None)
        return subprocess.run([os.path.join(self.door, name), *args], cwd=self.tmp, env=env,
                              capture_output=True, text=True, timeout=60)

    def recorded(self):
        with open(self.record) as f:
            return f.read().splitlines()

    def test_starts_the_door_for_the_node(self):
        cases = [
            (("wishboard-node", "2", "/FD"), ["2", "door.cfg /FD"]),
            (("wishboard-node", "12", "/FD", "/UTF8"), ["12", "door.cfg /FD /UTF8"]),
            (("talisman-door.sh", "3"), ["3", "door.cfg /FD"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                done = self.run_script(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.recorded(), [os.path.realpath(self.door)] + expected)
                os.remove(self.record)

    def test_refuses_what_is_not_a_node_number(self):
        for args in ((), ("",), ("2;touch x",), ("../1",), ("-1",), ("1 2",)):
            with self.subTest(args=args):
                done = self.run_script("wishboard-node", *args)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr)
                self.assertFalse(os.path.exists(self.record))

    def test_each_node_reads_its_own_drop_file(self):
        if not PROGRAM_DIR:
            self.skipTest("no program directory given")
        # One door.cfg for all nodes; node 1 has a drop file, node 2 none.
        with open(os.path.join(SOURCE, "examples", "demo", "door.cfg"), "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[0] = b"nodes/%PCBNODE%/DOOR.SYS"
        with open(os.path.join(self.door, "door.cfg"), "wb") as f:
            f.write(b"\r\n".join(lines))
        # The demo's drop file as a remote call on port 1 at 38400: under /FD
        # with standard input at its end, the line drops at once.
        with open(os.path.join(SOURCE, "examples", "demo", "DOOR.SYS"), "rb") as f:
            drop = f.read().split(b"\r\n")
        drop[0], drop[1], drop[4] = b"COM1:", b"38400", b"38400"
        os.makedirs(os.path.join(self.door, "nodes", "1"))
        with open(os.path.join(self.door, "nodes", "1", "DOOR.SYS"), "wb") as f:
            f.write(b"\r\n".join(drop))
        env_extra = {"WISHBOARD_CONSOLE": "none", "WISHBOARD_TEST_CLOCK_RATE": "50"}
        log = os.path.join(self.door, "PORVAN.ERR")
        for node, missing in (("1", False), ("2", True)):
            with self.subTest(node=node):
                env = dict(os.environ, PATH=PROGRAM_DIR + ":/usr/bin:/bin", **env_extra)
                done = subprocess.run([os.path.join(self.door, "wishboard-node"), node, "/FD"],
                                      cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0)
                logged = read(log) if os.path.exists(log) else ""
                self.assertEqual("ERROR #  53  in Line 30 " in logged, missing, logged)


if __name__ == "__main__":
    unittest.main(verbosity=2)
