// The request book: one shared list of file requests that callers read,
// add to and remove their own entries from, on the request file's library.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "platform/platform.h"
#include "requestfile/requestfile.h"
#include "serial/serial.h"

namespace wb {

// Runs one visit from start to end; how it ended, for the exit code.
Ending runRequestBook(Platform& platform, Link& link);

// One text of the list view with its place and colour setting.
struct NotePiece {
    std::string_view text;
    int col;
    int colorEntry;  // colour setting 1..14
};

// Reads the request book's lines of the configuration file as a visit
// reads them after start-up: on from the file start-up left open in
// door.state.configHandle (which it takes and closes), or from the file
// state.configPath names after the door core's lines when none is open.
// The error log's line of the failure that would end the visit in the
// application error screen, or none.
std::optional<ErrorLogEntry> bookSettingsFailure(Door& door);

// What the request book's screens are drawn with, from a door's
// configuration file (defaults without one).
struct BookLook {
    std::array<int, 14> colors{};  // colour setting N (a PC colour 1..15) at [N - 1]
    std::string title;             // "Wishboard v2.3"
    std::string titleLine;         // the title box's line: the title, the maker's credit
    std::string bbsProgramName;    // configuration line 2
    std::vector<NotePiece> noteLine;  // the note line under the sysop's box
    double requestLimit = 3;          // the per-caller limit (line 16)
};
// Throws std::runtime_error naming the file when it cannot be read.
BookLook readBookLook(Platform& platform, Link& link, const std::string& configPath);

// The list view drawn on the local console alone, as in a local call: the
// door's look (from configPath), its paging (a key on the local keyboard
// turns a page), then a wait for a last key. The request file must be
// there. Throws std::runtime_error when the file or the configuration
// cannot be read. Gives how the call ended when a request to end the
// program ended it in one of the waits.
[[nodiscard]] std::optional<Ending> showListOnConsole(Platform& platform, Link& link,
                                                      const std::string& configPath);

// The caller's owner tag: userName trimmed and upper-cased, with a trailing
// initial ("Q.") cut to its blank.
std::string ownerTagOf(std::string_view userName);

// The longest request the door takes from a caller.
inline constexpr int kMaxRequestLength = 49;
// The request as it is stored: colour-code characters left out, and every
// "[" that stands before the first other non-blank character left out too,
// so that no typed request can pass for an owner line, a sysop section
// start or the end marker; strippedCount says how many were left out.
struct StrippedRequest {
    std::string request;
    int strippedCount = 0;
};
StrippedRequest stripRequest(std::string_view typed);

// Appends the change's line to the log at logPath (nothing when empty).
// A log that cannot be written never fails the change it records: the
// failure leaves a line in PORVAN.ERR and the result is false.
bool logActivity(Screen& screen, std::string_view logPath, const ActivityChange& change);

}  // namespace wb
