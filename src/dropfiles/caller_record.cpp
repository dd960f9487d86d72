/*
 * Turns drop file text into numbers, times and tidy strings, and works out the caller's minutes.
 * Numbers pass through one chain: leadingNumber reads what stands at the start of the text,
 * roundToWhole rounds it, and toWidth throws RunTimeError 6 if it does not fit the type.
 * dropFileUnreadable shows its message and then throws, so control never comes back to the reader
 * that called it.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "dropfiles/dropfiles.h"

namespace wb {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Rounds half-way values to the even neighbour, as the PC's integer
// conversion does, so 2.5 gives 2 and 3.5 gives 4.
double roundToWhole(double value) {
    // floor goes down for negative values too, so the fraction is never negative: -2.5 has lower
    // -3 and fraction 0.5, and gives -2.
    double lower = std::floor(value);
    double fraction = value - lower;
    if (fraction > 0.5) return lower + 1;
    if (fraction < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

template <typename T>
T toWidth(std::string_view text, int location) {
    // The range is tested after rounding and before the cast, since casting a double that does not
    // fit is undefined. For int16_t, 32767.4 passes, while 32767.5 rounds to 32768 and is refused.
    double rounded = roundToWhole(leadingNumber(text));
    // NaN fails both comparisons and is refused as well.
    if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<T>::max()))) {
        throw RunTimeError(6, location);
    }
    return static_cast<T>(rounded);
}

int16_t clampToInt16(int32_t value) {
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(value);
}

}  // namespace

double leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" is a number while "-" and "." give 0. Text
    // after the number is ignored: " 12abc" gives 12.
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    // An exponent counts only when digits follow it ("1e" is 1).
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // strtod needs a terminated string, which a view does not promise. It sees only the characters
    // accepted above, so "0x1F" gives 0 and not 31.
    std::string number(text.substr(start, i - start));
    return std::strtod(number.c_str(), nullptr);
}

int16_t toInt16(std::string_view text, int location) { return toWidth<int16_t>(text, location); }

int32_t toInt32(std::string_view text, int location) { return toWidth<int32_t>(text, location); }

int16_t logonMinuteOf(std::string_view hhmm) {
    std::string_view hours = hhmm.substr(0, 2);
    // Taking the last two characters skips any separator: "23:45" and "2345" both give 1425, and
    // "9:05" gives 545.
    std::string_view minutes = hhmm.size() > 2 ? hhmm.substr(hhmm.size() - 2) : hhmm;
    // Two characters each can hold at most 99, so this always fits.
    return static_cast<int16_t>(toInt16(hours, 0) * 60 + toInt16(minutes, 0));
}

void accountTime(CallerRecord& caller, int doorStartMinute, int nowMinute) {
    int32_t now = nowMinute;
    if (now < doorStartMinute) now += 1440;  // the call passed midnight
    int32_t minutesInDoor = now - doorStartMinute;
    int32_t used = now - caller.logonMinute;
    // Midnight may have passed between logon and the door's start. Logon at 1430, start at 5 and
    // now 20 give -1410, corrected to 30 minutes used.
    if (used < 0) used += 1440;
    caller.minutesUsed = clampToInt16(used);
    int32_t left =
        int32_t{caller.minutesLeftAtStart} - int32_t{caller.minutesDeducted} - minutesInDoor;
    caller.minutesLeft = left <= 0 ? int16_t{0} : clampToInt16(left);
}

void normaliseAfterReading(CallerRecord& caller) {
    if (caller.firstName.empty()) {
        size_t blank = caller.userName.find(' ');
        // A name without a blank leaves firstName empty.
        if (blank != std::string::npos) caller.firstName = caller.userName.substr(0, blank);
    }
    // The speed alone decides here, overriding a localMode set earlier.
    caller.localMode = caller.connectSpeed == "LOCAL";
}

void dropFileMissing(DropFiles& files, int location) { dropFileUnreadable(files, 53, location); }

void dropFileUnreadable(DropFiles& files, int errorNumber, int location) {
    Platform& p = files.platform;
    p.console.setWindow(1, kScreenRows);
    p.console.color(7, 0);
    p.console.clearWindow();
    p.speaker.beep();
    p.console.color(12, 0);
    p.console.locate(19, 20);
    p.console.print("Error reading System File!!");
    p.console.refresh();
    // A local key ends the pause; it is taken so that it does not also cut
    // short the pause of the error report that follows.
    InputSource* sources[] = {&p.keyboard};
    if (p.clock.waitForInput(4000, sources)) p.keyboard.readKey();
    throw RunTimeError(errorNumber, location);
}

// The result points into the text passed in, so it must not outlive it; trimBlanks returns a copy.
// Only spaces are cut, not tabs.
std::string_view blanksTrimmed(std::string_view text) {
    // Most texts have no blank at either end: no search then.
    if (!text.empty() && text.front() != ' ' && text.back() != ' ') return text;
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string blankControls(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, bytes above 127 are negative and would count as below 32; the cast
        // keeps them from being blanked.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) c = ' ';
    }
    return out;
}

std::string trimBlanks(std::string_view text) { return std::string(blanksTrimmed(text)); }

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only a to z change, whatever the locale; bytes above 127 stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace wb
