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

namespace wb::e2e::rig {

using Lines = std::vector<std::string>;

inline std::string dosLines(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// The request book's 19 lines with the standard values.
inline Lines standardAppLines() {
    Lines lines = {"7", "15", "8", "4", "8", "7", "15", "7", "15", "4", "7", "4", "8", "15", "1", "3"};
    lines.push_back("Do You Have The Required File Points/File Credit");
    lines.push_back("To Download The Request When It Is Uploaded?");
    lines.push_back("NOTE: Requesting Files With NO Credit/File Points WILL Get You Deleted!");
    return lines;
}

// A remote caller's DOOR.SYS: COM1 at 38400, colour graphics, 60 minutes.
inline Lines doorSysLines(const std::string& userName) {
    Lines l(52);
    l[0] = "COM1:";
    l[1] = "38400";
    l[2] = "8";
    l[3] = "1";
    l[4] = "38400";
    l[5] = "Y";
    l[6] = "N";
    l[7] = "N";
    l[8] = "N";
    l[9] = userName;
    l[10] = "Springfield";
    l[14] = "100";
    l[15] = "12";
    l[16] = "12/20/26";
    l[17] = "3600";
    l[18] = "60";
    l[19] = "GR";
    l[20] = "24";
    l[43] = "12:00";
    return l;
}

struct Node {
    explicit Node(const Lines& book = {"[SYSOP]", "Double credit", "[MARY]", "m", "[END]"},
                  const Lines& app = standardAppLines()) {
        dir.write("door.cfg", dosLines({"DOOR.SYS", "Test BBS", "Sam", "Sysop"}) + dosLines(app));
        dropFile = dosLines(doorSysLines("JOHN SMITH"));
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
