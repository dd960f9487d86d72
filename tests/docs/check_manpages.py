#!/usr/bin/env python3
"""Checks that both manual pages render cleanly on an 80-column terminal.

Each page must pass groff -ww -z and man --warnings without a word on
standard error; rendered with MANWIDTH=80 no line may be wider than 80
characters, every tag of a .TP paragraph must stand whole on its own line
(or before its text, when it fits the indent), no comma may stand apart
from the word before it (a .B where .BR was meant), and no line of the
EXAMPLES section may end in a hyphenation break, since those lines are
pasted into a shell, nor may a path be broken anywhere.

Usage: check_manpages.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "."
PAGES = [os.path.join(SOURCE, "docs", name) for name in ("wishboard.1", "wishboard-admin.1")]
WIDTH = 80
# The indent of a .TP paragraph's text: a narrower tag shares its line.
TAG_INDENT = 7
# A line that ends in groff's hyphen of a break (UTF-8 output) or a plain one.
HYPHEN_AT_END = "[\u2010-]$"


def render(page):
    """The page as man shows it at 80 columns: (text, standard error)."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH=str(WIDTH), MANROFFSEQ="",
               MAN_KEEP_FORMATTING="")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    done = subprocess.run(["man", "--warnings=w", "-l", page], env=env, capture_output=True,
                          text=True, encoding="utf-8", check=False)
    # Overstrikes, should a man keep them for a pipe.
    return re.sub(r".\x08", "", done.stdout), done.stderr, done.returncode


def plain(request):
    """The text a one-line font request or escaped line renders to."""
    words = []
    if request.startswith("."):
        name, _, rest = request.partition(" ")
        if name not in (".B", ".I", ".BR", ".RB", ".BI", ".IB", ".IR", ".RI"):
            return None
        for quoted, bare in re.findall(r'"((?:[^"\\]|\\.)*)"|(\S+)', rest):
            words.append(quoted if quoted or not bare else bare)
        # Alternating forms join their arguments; .B and .I join with blanks.
        text = (" " if name in (".B", ".I") else "").join(words)
    else:
        text = request
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\%|\\&", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\(12", "\u00bd")


def tags(source):
    """Every tag of a .TP paragraph, as plain text."""
    lines = source.splitlines()
    found = []
    for i, line in enumerate(lines[:-1]):
        if line.strip() in (".TP", ".TQ"):
            text = plain(lines[i + 1])
            if text:
                found.append(text)
    return found


def section(text, name):
    match = re.search(r"^" + name + r"\n(.*?)(?=^\S)", text, re.S | re.M)
    return match.group(1) if match else ""


class ManualPages(unittest.TestCase):
    def test_groff_finds_nothing_to_warn_of(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                done = subprocess.run(["groff", "-ww", "-z", "-man", page], capture_output=True,
                                      text=True, check=False)
                self.assertEqual(done.stderr, "")
                self.assertEqual(done.returncode, 0)

    def test_man_renders_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                text, errors, status = render(page)
                self.assertEqual(errors, "")
                self.assertEqual(status, 0)
                self.assertIn("EXAMPLES", text)

    def test_no_line_is_wider_than_the_terminal(self):
        for page in PAGES:
            text = render(page)[0]
            for number, line in enumerate(text.splitlines(), 1):
                with self.subTest(page=os.path.basename(page), line=number):
                    self.assertLessEqual(len(line), WIDTH, line)

    def test_every_tag_stands_whole_before_its_text(self):
        for page in PAGES:
            with open(page, encoding="utf-8") as f:
                page_tags = tags(f.read())
            self.assertTrue(page_tags, page)
            rendered = [line.strip() for line in render(page)[0].splitlines()]
            for tag in page_tags:
                with self.subTest(page=os.path.basename(page), tag=tag):
                    # A tag is one input line: one whose brackets do not
                    # close was meant to go on, and its rest is taken for
                    # the text.
                    self.assertEqual(tag.count("["), tag.count("]"), "the tag goes on past its line")
                    # Whole on its line, or before its text when it is
                    # narrower than the indent.
                    self.assertTrue(
                        any(line == tag or (len(tag) < TAG_INDENT and line.startswith(tag + " "))
                            for line in rendered),
                        "the tag is split or runs into its text")

    def test_no_comma_stands_apart_from_its_word(self):
        for page in PAGES:
            for number, line in enumerate(render(page)[0].splitlines(), 1):
                with self.subTest(page=os.path.basename(page), line=number):
                    self.assertNotRegex(line, r"\S +,", line)

    def test_commands_and_paths_are_never_hyphenated(self):
        for page in PAGES:
            text = render(page)[0]
            examples = section(text, "EXAMPLES")
            self.assertTrue(examples, page)
            # The indented lines of the examples are what a sysop pastes.
            for line in examples.splitlines():
                if line.startswith(" " * 8):
                    with self.subTest(page=os.path.basename(page), line=line):
                        self.assertNotRegex(line.rstrip(), HYPHEN_AT_END, line)
            for line in text.splitlines():
                with self.subTest(page=os.path.basename(page), line=line):
                    self.assertNotRegex(line.rstrip(), r"/\S*" + HYPHEN_AT_END, line)

if __name__ == "__main__":
    unittest.main(verbosity=2)
