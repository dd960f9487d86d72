/*
 * Turns the exception being handled into an error number, a log line in PORVAN.ERR and a last
 * report on the local console, then ends the program. Control runs from reportCurrentFailure
 * through currentFailureEntry, which classifies the exception, to reportFatalError, which draws,
 * logs and ends. The first two rethrow the exception in flight to look at it, so they must be
 * called from inside a catch handler. ProgramEnded passes through all three unreported, since it
 * means the end is already under way.
 */
#include <array>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>

#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace wb {

namespace {

struct ErrorEntry {
    int number;
    std::string_view text;
};

// Searched by number, so the order is free, but the array size must match the rows: a size too
// large would add blank entries with number 0.
constexpr std::array<ErrorEntry, 31> kErrorTexts = {{
    {1, "NEXT without FOR"},    {2, "Syntax Error"},           {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},         {5, "Illegal Function Call"},  {6, "Overflow"},
    {7, "Out of Memory"},       {9, "Subscript out of range"}, {10, "Duplicate Definition"},
    {11, "Division by Zero"},   {13, "Type Mismatch"},         {14, "Out of String Space"},
    {24, "Device Timeout"},     {26, "FOR without NEXT"},      {29, "WHILE without WEND"},
    {30, "WEND without WHILE"}, {50, "FIELD overflow"},        {52, "Bad File Number"},
    {53, "File not found"},     {54, "Bad File Mode"},         {55, "File already OPEN"},
    {57, "Device I/O Error"},   {58, "File Already Exists"},   {61, "Disk Full"},
    {62, "Input Past End"},     {63, "Bad record number"},     {64, "Bad file name"},
    {68, "Device unavailable"}, {70, "Permission denied"},     {75, "Path/File access error"},
    {76, "Path not found"},
}};

// A failure the table has no number for; it shows "Undefined error".
constexpr int kUnclassifiedError = 51;

// The error number of the exception being handled (none: unclassified).
int classifyCurrentException(int& location) {
    // The bare throw raises the handled exception again so that its type picks the number; with
    // none in flight it would call std::terminate. The standard types caught here do not derive
    // from one another, so their order does not matter. A plain std::runtime_error matches none of
    // them and ends as 51.
    try {
        throw;
    } catch (const RunTimeError& e) {
        // A line of 0 means the exception carries no place of its own, so the caller's location
        // stands.
        if (e.line != 0) location = e.line;
        return e.number;
    } catch (const std::bad_alloc&) {
        return 7;
    } catch (const std::length_error&) {
        return 14;  // a string grew past what can be held
    } catch (const std::out_of_range&) {
        return 9;
    } catch (const std::invalid_argument&) {
        return 5;
    } catch (const std::domain_error&) {
        return 5;
    } catch (const std::overflow_error&) {
        return 6;
    } catch (const std::range_error&) {
        return 6;
    } catch (const std::underflow_error&) {
        return 6;
    } catch (const std::system_error& e) {
        // Only codes of these two categories are treated as errno values; another category numbers
        // its errors its own way, so it gets the general device error.
        return e.code().category() == std::generic_category() ||
                       e.code().category() == std::system_category()
                   ? errorNumberForErrno(e.code().value())
                   : 57;
    } catch (const std::bad_cast&) {
        return 13;
    } catch (...) {
        return kUnclassifiedError;
    }
}

}  // namespace

// Throws when the file cannot be opened or written; logErrorLine is the form that turns such a
// failure into text.
void appendErrorLog(Screen& screen, int errorNumber, int location, std::string_view note) {
    Clock& clock = screen.platform.clock;
    std::string line = "Porvane: ERROR # ";
    line += plainNumber(errorNumber);
    line += " in Line";
    line += plainNumber(location);
    line += " ON ";
    line += clock.dateText();
    line += " AT ";
    line += clock.timeText();
    if (!note.empty()) {
        line += " - ";
        line += note;
    }
    std::unique_ptr<TextWriter> log = screen.platform.files.openAppend("PORVAN.ERR");
    log->writeLine(line);
    log->commit();
}

// Returns an empty string when the line was written, otherwise the reason it was not. The system's
// own error text is preferred, as it says more than the table's.
std::string logErrorLine(Screen& screen, int errorNumber, int location, std::string_view note) {
    try {
        appendErrorLog(screen, errorNumber, location, note);
        return {};
    } catch (const RunTimeError& e) {
        if (e.systemError != 0) return systemErrorText(e.systemError);
        return std::string(errorText(e.number));
    } catch (const std::exception& e) {
        return e.what();
    }
}

void showLogProblem(Screen& screen, std::string_view reason, int row) {
    LocalConsole& console = screen.platform.console;
    std::string text = "PORVAN.ERR could not be written: ";
    text += reason;
    // The cut also keeps the centring sound: the subtraction below is unsigned and would wrap for
    // a longer text. With "Disk Full" the text is 42 long and starts at column 20; at 80 it starts
    // at column 1.
    if (text.size() > 80) text.resize(80);
    console.locate(row, static_cast<int>(1 + (80 - text.size()) / 2));
    console.color(12, 0);
    console.print(text);
    console.color(7, 0);
    console.refresh();
}

std::string_view errorText(int errorNumber) {
    for (const ErrorEntry& entry : kErrorTexts) {
        if (entry.number == errorNumber) return entry.text;
    }
    return "Undefined error";
}

void reportFatalError(Screen& screen, int errorNumber, int location) {
    // Nothing in here is trapped again: whatever fails, the program still
    // ends here, as the report is the last thing it does.
    try {
        LocalConsole& console = screen.platform.console;
        console.clearWindow();
        screen.platform.speaker.beep();
        drawBannerCells(console, "ERROR!", "#", 8, 20, 207);
        console.locate(20, 20);
        console.color(28, 0);
        console.print(errorText(errorNumber));
        console.color(15, 0);
        console.print("  Aborting.......");
        console.print("\r\n");
        console.refresh();

        // The report is drawn and waited on before the log is tried, so a failing log cannot keep
        // it off the screen.
        InputSource* keyboard = &screen.platform.keyboard;
        const std::span<InputSource* const> keys(&keyboard, 1);
        screen.platform.clock.waitForInput(2000, keys);

        // A sysop who finds no line in the log is told here why, as long
        // again as the report itself.
        const std::string problem = logErrorLine(screen, errorNumber, location);
        if (!problem.empty()) {
            showLogProblem(screen, problem, 22);
            if (screen.platform.clock.waitForInput(2000, keys)) screen.platform.keyboard.readKey();
        }
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        // Logging or drawing failed; the program ends all the same.
    }
    endProgram("reportFatalError");
}

ErrorLogEntry currentFailureEntry(int location) {
    try {
        throw;
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        // A copy, because classification overwrites it when the exception names its own line.
        int where = location;
        const int number = classifyCurrentException(where);
        return {number, where, {}};
    }
}

void reportCurrentFailure(Screen& screen, int location,
                          const std::function<void()>& beforeReport) {
    try {
        throw;
    } catch (const ProgramEnded&) {
        throw;
    } catch (...) {
        // Runs before the report clears the window. If it throws, that exception leaves from here
        // and nothing is reported.
        if (beforeReport) beforeReport();
        const ErrorLogEntry entry = currentFailureEntry(location);
        reportFatalError(screen, entry.errorNumber, entry.location);
    }
}

}  // namespace wb
