// Output to both sides: colour codes and ANSI colour, positioned printing,
// the sysop's status and help rows, screen save and replay, clear to end of
// line, and the fatal error report.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dropfiles/dropfiles.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace wb {

// The output state shared by everything that prints.
struct ScreenState {
    int cursorRow = 1;  // where the door believes the caller's cursor is, 1..23
    int cursorCol = 1;  // 1..80
    int helpLineShown = 0;
    std::string programTitle;    // set by the application
    std::string programVersion;  // set by the application
    // Minute of the day the door started (set at start-up); the status
    // line's time accounting counts the minutes in the door from it.
    int doorStartMinute = 0;
};

// What the output routines work on. Owned (with the records it refers to)
// by the door's one program-wide object.
struct Screen {
    Platform& platform;
    Link& link;
    CallerRecord& caller;
    ScreenState& state;
};

struct AnsiColor {
    std::string foreground;
    std::string background;
};
struct ColoredText {
    std::string colored;
    std::string plain;
};

AnsiColor ansiColorSequence(Screen& screen, int foreground, int background);
ColoredText renderColorCodes(Screen& screen, std::string_view text, int foreground, int background,
                             int blink);
void sendToRemote(Screen& screen, std::string_view text);
void writeLocalConsole(Screen& screen, std::string_view text, int row, int col, bool lineEnd);
// Advances n lines on both sides. An advance past row 23 sends the caller
// one extra line end, unless afterEnter: the last key read was Enter alone.
void newLines(Screen& screen, int n, bool afterEnter = false);
// Clears both screens in the background colour; gives the background as
// it was used, normalised to 0..7.
int clearScreen(Screen& screen, int background);

// How printAt shows a text: its colours (a foreground of 16..31 blinks),
// blinking, the bell after it on the caller's side, a change of letter
// case, and whether the text holds colour codes.
enum class LetterCase { AsIs, Upper, Lower };
struct Style {
    int foreground = 15;
    int background = 0;
    bool blink = false;
    bool bell = false;
    LetterCase letters = LetterCase::AsIs;
    bool colorCodes = false;
};
// Where printAt shows it: row and column (0: where the cursor is), centred
// on the row instead, and a line advance after it (afterEnter as newLines
// takes it).
struct Place {
    int row = 0;
    int col = 0;
    bool centred = false;
    bool lineAdvance = false;
    bool afterEnter = false;
};

// The positioned colour print through which nearly every text passes. The
// first form writes a change of letter case back into text.
void printAt(Screen& screen, std::string& text, const Style& style, const Place& place = {});
void printAt(Screen& screen, std::string_view text, const Style& style, const Place& place = {});

void drawStatusLine(Screen& screen);
void toggleHelpLine(Screen& screen);

void clearToEndOfLine(Screen& screen, int row, int col, int background);

// The local text page, one word per cell: character in the low byte,
// attribute in the high byte.
using ScreenBuffer = std::array<uint16_t, kScreenRows * kScreenCols>;
void saveScreen(Screen& screen, ScreenBuffer& buffer);
void restoreScreen(Screen& screen, const ScreenBuffer& buffer);

// Block letters on the local screen; fill's first character builds them
// (the full block when fill is empty).
void drawBanner(Screen& screen, std::string_view text, std::string_view fill, int row, int col,
                int attribute);

// The PC attribute byte of a colour pair (a foreground of 16..31 blinks),
// and back again.
int packAttribute(int foreground, int background);
struct CellColors {
    int foreground;  // 16..31 when the cell blinks
    int background;
};
CellColors unpackAttribute(int attribute);

// The text the fatal error report shows for an error number.
std::string_view errorText(int errorNumber);

// Appends one line to the error log PORVAN.ERR: the error number, the
// location number, the date and the time, then " - " and the note when
// there is one. Throws RunTimeError when the log cannot be written.
void appendErrorLog(Screen& screen, int errorNumber, int location, std::string_view note = {});
// One line of the error log as a failure leaves it: the error number, the
// location number and the note (empty on the fatal error report's own line).
struct ErrorLogEntry {
    int errorNumber = 0;
    int location = 0;
    std::string note;
};
// The line the fatal error report logs for the exception being handled, for
// use inside a catch block: location is the trapped step's own, kept when
// the failure names none. ProgramEnded is rethrown untouched.
ErrorLogEntry currentFailureEntry(int location);
// appendErrorLog that never throws: empty when the line was written,
// otherwise the system's words for why not ("Permission denied").
std::string logErrorLine(Screen& screen, int errorNumber, int location, std::string_view note = {});
// "PORVAN.ERR could not be written: " and the reason, on the sysop's screen
// only (row, centred), for a sysop who would otherwise find no line.
void showLogProblem(Screen& screen, std::string_view reason, int row);

// Shows the error banner and message, logs it to PORVAN.ERR and ends the
// program.
[[noreturn]] void reportFatalError(Screen& screen, int errorNumber, int location);
// For a module's trap inside a catch block: classifies the exception being
// handled (a RunTimeError keeps its number and, when it has one, its
// location) and reports it, after beforeReport when one is given.
// ProgramEnded is rethrown untouched.
[[noreturn]] void reportCurrentFailure(Screen& screen, int location,
                                       const std::function<void()>& beforeReport = {});

}  // namespace wb
