#!/usr/bin/env python3
"""Checks the troubleshooting page's table of error locations against the code.

The program's location numbers stand in one table, kErrorLocations in
src/platform/errors.h, each with the name of its step. The "Where | Step"
table of docs/troubleshooting.md must give every one of those numbers once,
with the same step name, and no number the program does not have.

Usage: check_error_locations.py SOURCE_DIR
"""
import os
import re
import sys
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "."
HEADER = os.path.join(SOURCE, "src", "platform", "errors.h")
PAGE = os.path.join(SOURCE, "docs", "troubleshooting.md")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def code_locations(header):
    """{number: step} from the location constants and kErrorLocations."""
    block = re.search(r"namespace location \{(.*?)\}  // namespace location", header, re.S)
    if not block:
        raise AssertionError("errors.h has no namespace location")
    numbers = {name: int(value) for name, value in
               re.findall(r"constexpr int (\w+) = (\d+);", block.group(1))}
    table = re.search(r"kErrorLocations\[\] = \{(.*?)\n\};", header, re.S)
    if not table:
        raise AssertionError("errors.h has no kErrorLocations table")
    steps = {}
    for name, step in re.findall(r'\{location::(\w+),\s*"((?:[^"\\]|\\.)*)"\}', table.group(1)):
        if name not in numbers:
            raise AssertionError(f"kErrorLocations names location::{name}, which has no number")
        steps[numbers[name]] = step
    missing = sorted(set(numbers) - {n for n, v in numbers.items() if v in steps})
    if missing:
        raise AssertionError(f"location numbers not in kErrorLocations: {', '.join(missing)}")
    return steps


def page_locations(page):
    """[(number, step)] from the page's "| Where | Step |" table."""
    match = re.search(r"^\| Where \| Step \|\n\|[-| ]+\|\n((?:\|.*\|\n)+)", page, re.M)
    if not match:
        raise AssertionError("troubleshooting.md has no '| Where | Step |' table")
    rows = []
    for line in match.group(1).splitlines():
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if len(cells) != 2 or not cells[0].isdigit():
            raise AssertionError(f"not a row of one location and its step: {line}")
        rows.append((int(cells[0]), cells[1]))
    return rows


def differences(steps, rows):
    """What the page gets wrong, one text per fault; empty when it agrees."""
    faults = []
    seen = {}
    for number, step in rows:
        if number in seen:
            faults.append(f"{number} stands twice")
        seen[number] = step
        if number not in steps:
            faults.append(f"{number} ({step}) is no location of the program")
        elif step != steps[number]:
            faults.append(f"{number} is '{steps[number]}', the page says '{step}'")
    for number in sorted(set(steps) - set(seen)):
        faults.append(f"{number} ({steps[number]}) is missing")
    return faults


class ErrorLocations(unittest.TestCase):
    def setUp(self):
        self.steps = code_locations(read(HEADER))
        self.page = read(PAGE)

    def test_the_page_names_every_location_as_the_code_does(self):
        self.assertEqual(differences(self.steps, page_locations(self.page)), [])

    def test_a_page_that_misses_or_misnames_one_is_caught(self):
        rows = page_locations(self.page)
        number, step = rows[0]
        self.assertTrue(differences(self.steps, rows[1:]))
        self.assertTrue(differences(self.steps, [(number, step + " again")] + rows[1:]))
        self.assertTrue(differences(self.steps, rows + [(9999, "nothing")]))
        self.assertTrue(differences(self.steps, rows + [rows[-1]]))

    def test_the_startup_numbers_keep_their_steps(self):
        expected = {10: "configuration", 20: "CALLINFO.BBS", 30: "DOOR.SYS", 40: "DORINFOx.DEF",
                    45: "GTUSER.BBS", 50: "PCBOARD.SYS", 60: "PCBOARD.DAT", 70: "user file",
                    73: "TRIBBS.SYS", 75: "USERINFO.DAT", 80: "PCBOARD.SYS", 100: "user file",
                    110: "USERS.SYS", 112: "USERS.SYS", 120: "SFDOORS.DAT", 130: "DOOR32.SYS"}
        for number, word in expected.items():
            self.assertIn(word, self.steps.get(number, ""), number)


if __name__ == "__main__":
    unittest.main()
