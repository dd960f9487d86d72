// A request book on the fake platform: a remote caller on a recording link,
// the sysop's screen in the console model, the node directory a fresh
// temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/request_book_internal.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb::book::test {

using wb::test::FakeLink;
using wb::test::FakePlatform;

// Text lines joined with CR LF after each, as the request file holds them.
inline std::string dosLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// The 19 application lines with the standard values; tests change some.
inline std::vector<std::string> standardAppLines() {
    // Colours 1 to 14, the credit warning switch and the per-caller limit.
    std::vector<std::string> lines = {"7",  "15", "8", "4", "8", "7",  "15", "7",
                                      "15", "4",  "7", "4", "8", "15", "1",  "3"};
    lines.push_back("Do You Have The Required File Points/File Credit");
    lines.push_back("To Download The Request When It Is Uploaded?");
    lines.push_back("NOTE: Requesting Files With NO Credit/File Points WILL Get You Deleted!");
    return lines;
}

struct BookRig {
    FakePlatform fp;
    FakeLink link{fp.clock};
    RequestBook book{fp.platform(), link};

    explicit BookRig(std::string userName = "JOHN SMITH") {
        CallerRecord& c = book.door.caller;
        c.userName = std::move(userName);
        c.localMode = false;
        c.localDisplay = true;
        c.ansiEnabled = true;
        c.graphicsPreferred = true;
        c.minutesLeft = 60;
        c.minutesLeftAtStart = 60;
        c.connectSpeed = "38400";
        // On at the virtual clock's 12:00, as start-up would have it, so the
        // status rows the key waits redraw keep the 60 minutes.
        c.logonTime = "12:00";
        c.logonMinute = 12 * 60;
        book.door.screenState.doorStartMinute = 12 * 60;
        book.door.screenState.programTitle = "Wishboard";
        book.door.screenState.programVersion = " v2.3";
        book.door.state.bbsProgramName = "Test BBS";
        book.door.state.idleLimitSeconds = 240;
        link.serialOpen({.port = 1});
        book.settings.ownerTag = ownerTagOf(c.userName);
    }

    // The door configuration with the four door-core lines and the given
    // application lines, left open after the door core's lines as start-up
    // leaves it.
    void openConfig(const std::vector<std::string>& appLines = standardAppLines()) {
        fp.writeFile("door.cfg",
                     dosLines({"DOOR.SYS", "Test BBS", "Sam", "Sysop"}) + dosLines(appLines));
        book.door.state.configPath = "door.cfg";
        book.door.state.configHandle = fp.files->openText("door.cfg");
        std::string skipped;
        for (int i = 0; i < 4; ++i) book.door.state.configHandle->readLine(skipped);
    }

    void writeList(const std::vector<std::string>& lines) {
        fp.writeFile(kRequestFileName, dosLines(lines));
    }
    std::string listBytes() const { return fp.readFile(kRequestFileName); }

    // Caller keys, each available after the given virtual delay from now.
    void keysAfter(int64_t ms, std::string keys) { link.script(ms, std::move(keys)); }

    // Runs a step to its end; the reason it ended, or nothing.
    std::optional<std::string> run(const std::function<void()>& step) {
        try {
            step();
        } catch (const ProgramEnded& ended) {
            return ended.reason;
        }
        return std::nullopt;
    }
    // Runs a screen that ends the visit; the reason it ended.
    std::optional<std::string> runToEnding(const std::function<Ending()>& screen) {
        std::optional<std::string> reason;
        const std::optional<std::string> thrown = run([&] { reason = screen().reason; });
        return thrown ? thrown : reason;
    }
    std::optional<std::string> runWholeBook() {
        return runToEnding([&] { return runBook(book); });
    }

    std::string row(int r) const { return wb::test::consoleRow(fp.console, r); }
    // Text of row r from column c on, length n.
    std::string at(int r, int c, size_t n) const { return row(r).substr(size_t(c - 1), n); }
    int fgAt(int r, int c) const { return fp.console.cellAt(r, c).attr & 0x0F; }
    std::string screen() const {
        std::string text;
        for (int r = 1; r <= 23; ++r) text += std::to_string(r) + ": " + row(r) + "\n";
        return text;
    }
};

}  // namespace wb::book::test
