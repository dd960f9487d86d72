// A request book for a remote caller on a fuzz target's node directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/request_book_internal.h"
#include "fuzz_support.h"

namespace wb::fuzz {

struct BookNode : Node {
    book::RequestBook book{platform(), link};

    explicit BookNode(std::string_view userName) {
        CallerRecord& c = book.door.caller;
        c.userName = std::string(userName);
        c.localDisplay = true;
        c.ansiEnabled = true;
        c.graphicsPreferred = true;
        c.minutesLeft = c.minutesLeftAtStart = 60;
        // On at the virtual clock's 12:00, as start-up would have it: a key
        // wait then counts the call's 60 minutes from there.
        c.logonTime = "12:00";
        c.logonMinute = 12 * 60;
        book.door.screenState.doorStartMinute = 12 * 60;
        c.connectSpeed = "38400";
        book.door.state.bbsProgramName = "Fuzz BBS";
        book.door.state.idleLimitSeconds = 240;
        link.serialOpen({.port = 1});
        book.settings.ownerTag = book::ownerTagOf(c.userName);
    }

    std::string list() const { return fp.readFile(book::kRequestFileName); }

    // A key a second, enough for every page pause the list view can make
    // over this list (a page can hold as few rows as a long sysop section
    // and the box around it leave, so one per line and one over); returns
    // the second after the last.
    int64_t pressAtEveryPause(const std::string& list) {
        const auto lines = static_cast<int64_t>(std::count(list.begin(), list.end(), '\n'));
        const int64_t keys = lines + 2;
        for (int64_t i = 1; i <= keys; ++i) link.script(i * 1000, " ");
        return keys + 1;
    }
};

}  // namespace wb::fuzz
