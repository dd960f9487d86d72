#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "book_support.h"

// The configuration file: the door core's lines at start-up, then the
// request book's own. The first byte picks a call from the BBS (odd) or a
// local test call, which reads the request book's lines from the file
// itself; the rest holds door.cfg and the DOOR.SYS it may name, cut by a
// separator. Any file starts the door or ends the program through its error
// screens, and the settings read are always ones the request book can use.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data + 1, size - 1), 2);
    wb::fuzz::BookNode node("");
    node.fp.writeFile("door.cfg", pieces[0]);
    node.fp.writeFile("DOOR.SYS", pieces[1]);
    node.platform().commandLine = (data[0] & 1) ? "door.cfg" : "door.cfg LOCAL";
    wb::book::RequestBook& book = node.book;
    try {
        wb::startDoor(book.door);
        wb::book::readBookSettings(book);
    } catch (const wb::ProgramEnded&) {
        return 0;
    } catch (const wb::book::RequestBookFailure&) {
        return 0;
    }
    const auto& s = book.settings;
    wb::fuzz::require(
        std::none_of(s.colorSettings.begin(), s.colorSettings.end(), [](int c) { return c == 0; }));
    wb::fuzz::require(s.maxRequestsPerCaller != 0);
    wb::fuzz::require(s.creditWarningOn == 0 || s.creditWarningOn == 1);
    return 0;
}
