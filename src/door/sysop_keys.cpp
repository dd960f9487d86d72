#include <array>
#include <cstdint>
#include <limits>

#include "door/door.h"
#include "door/door_input_internal.h"

namespace wb {

namespace {

using input::KeyEffect;
using input::KeyServed;

// Puts the scan code in the high byte and leaves the low byte zero, so 72 gives 18432. That keeps
// these codes apart from plain characters such as the 27 in the table.
constexpr int16_t extended(unsigned char scanCode) { return static_cast<int16_t>(scanCode * 256); }

bool pcboardFamily(const CallerRecord& caller) {
    return caller.dropFileKind == DropFileKind::PcboardSys ||
           caller.dropFileKind == DropFileKind::UsersSys;
}

KeyServed moreTime(Door& door) {
    // accountTime subtracts minutesDeducted from the starting minutes, so taking 5 off here gives
    // the caller five more. The value may go below zero: 30 at the start, -5 deducted and 10 in
    // the door leave 25.
    door.caller.minutesDeducted = static_cast<int16_t>(door.caller.minutesDeducted - 5);
    drawStatusLine(door.screen);
    return KeyEffect::Continue;
}

KeyServed lessTime(Door& door) {
    door.caller.minutesDeducted = static_cast<int16_t>(door.caller.minutesDeducted + 5);
    drawStatusLine(door.screen);
    return KeyEffect::Continue;
}

KeyServed lowerLevel(Door& door) {
    // Stepping past the smallest value would be signed overflow, which is undefined, so at the
    // limit the key only redraws the status line.
    if (door.caller.securityLevel > std::numeric_limits<int32_t>::min())
        --door.caller.securityLevel;
    drawStatusLine(door.screen);
    return KeyEffect::Continue;
}

KeyServed raiseLevel(Door& door) {
    if (door.caller.securityLevel < std::numeric_limits<int32_t>::max())
        ++door.caller.securityLevel;
    drawStatusLine(door.screen);
    return KeyEffect::Continue;
}

KeyServed helpLine(Door& door) {
    toggleHelpLine(door.screen);
    return KeyEffect::Continue;
}

// The toggles are shown on the help rows, which are drawn afresh.
KeyServed toggleAndShowHelp(Door& door, bool& flag) {
    flag = !flag;
    // Set to 0 before the toggle, so that rows already on the screen are drawn with the new flag
    // instead of being toggled away.
    door.screenState.helpLineShown = 0;
    toggleHelpLine(door.screen);
    return KeyEffect::Continue;
}

KeyServed printer(Door& door) { return toggleAndShowHelp(door, door.caller.printerOn); }
KeyServed page(Door& door) { return toggleAndShowHelp(door, door.caller.pageBell); }
KeyServed alarm(Door& door) { return toggleAndShowHelp(door, door.caller.callerAlarm); }

KeyServed shell(Door& door) {
    // Without a sysop's terminal there is nobody to use the shell.
    if (!door.platform.console.hasTerminal()) return KeyEffect::Continue;
    if (shellTurnedOn(door.platform.env)) return input::shellToDos(door);
    input::showShellOff(door);
    return KeyEffect::Continue;
}

KeyServed throwOut(Door& door) { return endCall(door, Goodbye::Shown); }

// F9: the sysop's screen off (blank, nothing written) or back on with fresh
// status rows; the caller's output does not change either way.
KeyServed localDisplay(Door& door) {
    LocalConsole& console = door.platform.console;
    CallerRecord& caller = door.caller;
    if (!caller.localDisplay) {
        caller.localDisplay = true;
        // Rows 24 and 25 lie outside the 1 to 23 window set below, so the whole screen is opened
        // before they are blanked.
        console.setWindow(1, kScreenRows);
        console.locate(24, 1);
        console.showCursor(true);
        console.color(0, 7);
        const std::string blanks(kScreenCols, ' ');
        console.print(blanks);
        console.locate(25, 1);
        console.print(blanks);
        console.color(7, 0);
        console.setWindow(1, 23);
        console.locate(1, 1);
        console.showCursor(true);
        drawStatusLine(door.screen);
    } else {
        caller.localDisplay = false;
        // The full window comes first so that clearWindow wipes the status rows too.
        console.setWindow(1, kScreenRows);
        console.color(7, 0);
        console.locate(1, 1);
        console.showCursor(false);
        console.clearWindow();
    }
    return KeyEffect::Continue;
}

KeyServed chat(Door& door) {
    if (!door.state.chatActive) return input::sysopChat(door);
    return KeyEffect::Continue;
}

// The PCBoard DOS and NEXT flags: set, or back to blank when already set.
KeyServed sysopFlag(Door& door, const char* flag) {
    CallerRecord& caller = door.caller;
    // One field holds both flags, so they replace each other: Alt-N after Alt-X turns "X" into
    // "N", and a second Alt-N leaves " ".
    if (pcboardFamily(caller)) caller.pcbSysopFlag = caller.pcbSysopFlag == flag ? " " : flag;
    if (caller.localDisplay) drawStatusLine(door.screen);
    return KeyEffect::Continue;
}

KeyServed dosFlag(Door& door) { return sysopFlag(door, "X"); }
KeyServed nextFlag(Door& door) { return sysopFlag(door, "N"); }

KeyServed endChatLine(Door& door) {
    return door.state.chatActive ? KeyEffect::EndLine : KeyEffect::Continue;
}

struct SysopKey {
    int16_t code;
    KeyServed (*action)(Door&);
};

// The count must match the list. Spare rows would hold code 0 and a null action, which
// serveSysopKey would call for code 0.
constexpr std::array<SysopKey, 15> kSysopKeys{{
    {extended(scan::Up), moreTime},
    {extended(scan::Down), lessTime},
    {extended(scan::Left), lowerLevel},
    {extended(scan::Right), raiseLevel},
    {extended(scan::Home), helpLine},
    {extended(scan::F3), printer},
    {extended(scan::F4), page},
    {extended(scan::F5), shell},
    {extended(scan::F7), alarm},
    {extended(scan::F8), throwOut},
    {extended(scan::F9), localDisplay},
    {extended(scan::F10), chat},
    {extended(scan::AltX), dosFlag},
    {extended(scan::AltN), nextFlag},
    {27, endChatLine},
}};

}  // namespace

namespace input {

// The first match wins, so a second row with the same code would never run. An unknown code gives
// Continue, just as a served key may.
KeyServed serveSysopKey(Door& door, int16_t code) {
    for (const SysopKey& key : kSysopKeys)
        if (key.code == code) return key.action(door);
    return KeyEffect::Continue;
}

}  // namespace input

}  // namespace wb
