// A request book for a remote caller on a fuzz target's node directory.
#pragma once

#include <string>
#include <string_view>

#include "app/request_book_internal.h"
#include "fuzz_support.h"

namespace wb::fuzz {

// Puts a request book on a fuzz node and fills the caller record directly, so a target can use the
// book without reading a drop file first. The Node base is built before the book, which needs its
// platform and link.
struct BookNode : Node {
    book::RequestBook book{platform(), link};

    explicit BookNode(std::string_view userName) {
        CallerRecord& c = book.door.caller;
        c.userName = std::string(userName);
        c.localDisplay = -1;
        c.ansiEnabled = -1;
        c.graphicsPreferred = -1;
        c.minutesLeft = c.minutesLeftAtStart = 60;
        c.connectSpeed = "38400";
        book.door.state.bbsProgramName = "Fuzz BBS";
        book.door.state.idleLimitSeconds = 240;
        link.serialOpen({.port = 1});
        // Computed once from the name, so changing userName later leaves this tag as it was.
        book.settings.ownerTag = book::ownerTagOf(c.userName);
    }

    std::string list() const { return fp.readFile(book::kRequestFileName); }
};

}  // namespace wb::fuzz
