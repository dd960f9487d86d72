#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "book_support.h"

// The configuration file: the door core's lines at start-up, then the
// request book's own. The first byte picks a call from the BBS (odd) or a
// local test call, which reads the request book's lines from the file
// itself; the rest holds door.cfg, the DOOR.SYS it may name and what else
// the BBS puts on the command line after the configuration's path (an
// interrupt line, /FD, LOCAL), cut by separators. Any file starts the door or ends the program through its error
// screens, and the settings read are always ones the request book can use.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto pieces = wb::fuzz::piecesOf(wb::fuzz::textOf(data + 1, size - 1), 3);
    wb::fuzz::BookNode node("");
    node.fp.writeFile("door.cfg", pieces[0]);
    node.fp.writeFile("DOOR.SYS", pieces[1]);
    std::string commandLine = (data[0] & 1) ? "door.cfg" : "door.cfg LOCAL";
    if (!pieces[2].empty()) commandLine += " " + pieces[2];
    node.platform().commandLine = commandLine;
    wb::book::RequestBook& book = node.book;
    try {
        if (wb::startDoor(book.door)) return 0;
        wb::book::readBookSettings(book);
    } catch (const wb::ProgramEnded&) {
        return 0;
    } catch (const wb::RunTimeError&) {
        return 0;
    }
    const auto& s = book.settings;
    wb::fuzz::require(
        std::none_of(s.colorSettings.begin(), s.colorSettings.end(), [](int c) { return c == 0; }));
    wb::fuzz::require(s.maxRequestsPerCaller != 0);
    wb::fuzz::require(s.creditWarningOn == 0 || s.creditWarningOn == 1);
    return 0;
}
