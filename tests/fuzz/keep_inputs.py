#!/usr/bin/env python3
"""Keeps a few of what a fuzzing run learnt in the seed corpus.

    tests/fuzz/keep_inputs.py TARGET [COUNT] [LARGEST]

After scripts/fuzz: has the target's libFuzzer program measure the features
of every seed and of every input in build-fuzz/corpus/TARGET (its merge
step), then copies into tests/fuzz/corpus/TARGET, one at a time, the learnt
input of at most LARGEST bytes (default 2048) that adds the most features
the seeds and the inputs kept so far do not reach, until COUNT inputs
(default 30) are kept or none adds any. The seeds are never removed.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def features_of(program, directories):
    """The features of every file of the directories, by path."""
    with tempfile.TemporaryDirectory() as scratch:
        control = os.path.join(scratch, "control")
        out = os.path.join(scratch, "out")
        os.mkdir(out)
        subprocess.run([program, "-merge=1", "-merge_control_file=" + control, out] + directories,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(control) as f:
            lines = f.read().splitlines()
    count = int(lines[0])
    paths = lines[2:2 + count]
    features = {}
    for line in lines[2 + count:]:
        words = line.split()
        if words and words[0] == "FT":
            features[paths[int(words[1])]] = set(map(int, words[2:]))
    return features


def main():
    target = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    largest = int(sys.argv[3]) if len(sys.argv) > 3 else 2048
    program = os.path.join(top, "build-fuzz", "tests", "fuzz", "fuzz_" + target)
    seeds = os.path.join(top, "tests", "fuzz", "corpus", target)
    learnt = os.path.join(top, "build-fuzz", "corpus", target)
    features = features_of(program, [seeds, learnt])
    reached = set()
    for path, ft in features.items():
        if path.startswith(seeds + os.sep):
            reached |= ft
    candidates = {p: ft for p, ft in features.items()
                  if p.startswith(learnt + os.sep) and os.path.getsize(p) <= largest}
    kept = 0
    while kept < count and candidates:
        best = max(candidates, key=lambda p: (len(candidates[p] - reached), -os.path.getsize(p)))
        gain = len(candidates[best] - reached)
        if gain == 0:
            break
        reached |= candidates.pop(best)
        with open(best, "rb") as f:
            name = "learnt-" + hashlib.sha1(f.read()).hexdigest()[:12]
        shutil.copyfile(best, os.path.join(seeds, name))
        kept += 1
        print(f"{target}: kept {name} ({os.path.getsize(best)} bytes, {gain} new features)")
    print(f"{target}: {kept} inputs kept, the seeds now reach {len(reached)} features")


if __name__ == "__main__":
    main()
