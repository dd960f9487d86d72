// Fakes of the platform for unit tests: a virtual clock that moves only when
// the code waits, a scripted local keyboard, a speaker and shell that count,
// an environment map, and a whole Platform on a fresh temporary directory
// with the real file system.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/platform.h"

namespace wb::test {

// A BIOS extended key: a zero byte followed by the scan code.
inline BiosKey extendedKey(unsigned char scanCode) {
    return BiosKey(1, '\0') + static_cast<char>(scanCode);
}

// Time stands still until the code waits. waitForInput jumps to the
// earliest scripted input of the sources it is given, or to its deadline.
class VirtualClock : public Clock {
public:
    VirtualClock();
    // Sets the time of day (and keeps the date); monotonic time goes on.
    void setTime(int hour, int minute, int second = 0);
    void setDate(int year, int month, int day);
    // Moves time forward as if the program had waited.
    void advanceMs(int64_t ms);
    // Real milliseconds waited so far (sum of all waits).
    int64_t waitedMs() const { return nowMs_; }
    // Number of waitForInput/sleepMs calls: a loop that waits between
    // looks calls it a bounded number of times.
    int64_t waitCalls() const { return waitCalls_; }

    TimeOfDay timeOfDay() override;
    std::string dateText() override;
    std::string timeText() override;
    int64_t monotonicMs() override { return nowMs_; }
    void sleepMs(int64_t ms) override;
    bool waitForInput(int64_t timeoutMs, std::span<InputSource* const> sources) override;

private:
    int64_t nowMs_ = 0;
    int64_t startSecondOfDay_ = 12 * 3600;  // time of day at nowMs_ == dayBaseMs_
    int64_t dayBaseMs_ = 0;
    int year_ = 2026, month_ = 12, day_ = 23;
    int64_t waitCalls_ = 0;
};

class FakeEnvironment : public Environment {
public:
    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    void unset(const std::string& name) { vars_.erase(name); }
    std::optional<std::string> get(std::string_view name) const override;

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

// Keys that become available at chosen virtual times.
class ScriptedKeyboard : public LocalKeyboard {
public:
    explicit ScriptedKeyboard(Clock& clock) : clock_(clock) {}
    // A key available now (or at the given virtual time / after a delay).
    void press(BiosKey key) { pressAt(clock_.monotonicMs(), std::move(key)); }
    void pressAt(int64_t atMs, BiosKey key);
    void pressAfter(int64_t delayMs, BiosKey key) {
        pressAt(clock_.monotonicMs() + delayMs, std::move(key));
    }
    // Each character of text as a key, all available now.
    void type(std::string_view text);
    size_t pending() const { return keys_.size(); }
    int flushCalls() const { return flushCalls_; }

    BiosKey readKey() override;
    void flush() override;
    bool hasBufferedInput() override;
    int pollDescriptor() const override { return -1; }
    std::optional<int64_t> nextScriptedInputAt() const override;

private:
    Clock& clock_;
    std::deque<std::pair<int64_t, BiosKey>> keys_;  // kept in time order
    int flushCalls_ = 0;
};

class FakeSpeaker : public Speaker {
public:
    void beep() override { ++beeps; }
    int beeps = 0;
};

class FakeShell : public CommandInterpreter {
public:
    void runShell() override {
        ++runs;
        if (action) action();
    }
    int runs = 0;
    std::function<void()> action;  // e.g. advance the clock: minutes in the shell
};

// A whole platform for one test. The constructor makes a fresh temporary
// directory and changes into it (the door opens its files relative to the
// current directory, as a door started in its own directory does); the
// destructor changes back and removes the directory.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    Platform& platform() { return platform_; }
    const std::string& dir() const { return dir_; }
    std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
    void writeFile(std::string_view name, std::string_view bytes) const;
    std::string readFile(std::string_view name) const;
    bool fileExists(std::string_view name) const;

    VirtualClock clock;
    FakeEnvironment env;
    std::unique_ptr<FileSystem> files;
    LocalConsole console;
    ScriptedKeyboard keyboard{clock};
    FakeSpeaker speaker;
    FakeShell shell;

private:
    std::string dir_;
    std::string oldCwd_;
    Platform platform_;
};

// The text of one row of the console model (1-based), trailing blanks kept.
std::string consoleRow(const LocalConsole& console, int row);
// Rows from..to of the console model, each followed by a line end.
std::string screenText(const LocalConsole& console, int from = 1, int to = kScreenRows);

// Runs a flow that may end the call: the ending it gives back (a flow that
// gives an Ending or an optional one), or the one the fatal error report
// ended the program with; nothing when it went on.
template <class Flow>
std::optional<Ending> endOf(Flow&& flow) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Flow&>>) {
            flow();
            return std::nullopt;
        } else {
            return std::optional<Ending>(flow());
        }
    } catch (const ProgramEnded& ended) {
        return endingOf(ended);
    }
}

}  // namespace wb::test
