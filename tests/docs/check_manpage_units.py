#!/usr/bin/env python3
"""The systemd units that wishboard-admin(1) shows are the files of
examples/systemd, word for word, so a sysop may copy either.
Usage: check_manpage_units.py SOURCE"""
import pathlib
import re
import sys


def units_in_page(page: str) -> dict[str, str]:
    """Each '.I /etc/systemd/system/NAME:' and the .nf block after it."""
    units = {}
    pattern = re.compile(r"^\.I /etc/systemd/system/(\S+?):\n(?:\.\w+\n)*?\.nf\n(.*?)^\.fi$",
                         re.M | re.S)
    for match in pattern.finditer(page):
        name = match.group(1).replace("\\-", "-")
        text = match.group(2).replace("\\-", "-").replace("\\e", "\\")
        units[name] = text
    return units


def main() -> int:
    source = pathlib.Path(sys.argv[1])
    page = (source / "docs" / "wishboard-admin.1").read_text(encoding="utf-8")
    units = units_in_page(page)
    failures = []
    if not units:
        failures.append("wishboard-admin(1) shows no systemd unit")
    for name, text in units.items():
        example = source / "examples" / "systemd" / name
        if not example.exists():
            failures.append(f"examples/systemd/{name} is missing")
        elif example.read_text(encoding="utf-8") != text:
            failures.append(f"examples/systemd/{name} differs from the manual page's:\n{text}")
    for example in sorted((source / "examples" / "systemd").glob("*")):
        if example.name not in units:
            failures.append(f"examples/systemd/{example.name} is not in the manual page")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("units:", ", ".join(sorted(units)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
