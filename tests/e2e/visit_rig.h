// A node directory laid out as a BBS leaves it for one caller (door.cfg, a
// DOOR.SYS, the request file) and a run of the built program in it, for the
// reliability tests that hang up, signal, flood or squeeze whole visits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e::rig {

struct Node {
    explicit Node(const Lines& book = {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"},
                  const Lines& app = bookLines()) {
        dir.write("door.cfg", bookConfig(app));
        dropFile = remoteDoorSys();
        dir.write("DOOR.SYS", dropFile);
        if (!book.empty()) dir.write("WishBrd.Lst", dosLines(book));
    }
    // Starts the program on door.cfg with the clock running 20 times fast
    // unless the options give another rate.
    DoorRun& start(DoorOptions options = {}) {
        if (options.args.empty()) options.args = {"door.cfg"};
        options.env["WISHBOARD_TEST_CLOCK"] = "2026-12-23T12:00:00";
        options.env.try_emplace("WISHBOARD_TEST_CLOCK_RATE", "20");
        run = std::make_unique<DoorRun>(dir, std::move(options));
        return *run;
    }
    // Milliseconds until the program ends (-1 when it did not within the limit).
    long msToExit(int limitMs, int* code = nullptr) {
        const auto t0 = std::chrono::steady_clock::now();
        const int c = run->waitExit(limitMs);
        if (code) *code = c;
        if (c == -1) return -1;
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - t0)
                                     .count());
    }
    NodeDir dir;
    std::string dropFile;
    std::unique_ptr<DoorRun> run;
};

}  // namespace wb::e2e::rig
