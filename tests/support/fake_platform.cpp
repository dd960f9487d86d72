/*
 * Supplies fake time, keys, environment and a scratch platform whose behaviour depends only on the
 * test script. One millisecond counter drives it all: the wall time and date are worked out from
 * how far it has moved since a base point, and each key carries the counter value at which it
 * falls due. A wait asks its sources for their earliest due time and jumps the counter there, so
 * the key is readable on the next look.
 */
#include "support/fake_platform.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wb::test {

namespace {

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m in 1 to 12. February 2028 gives 29, but February 2100 gives 28, because 2100 divides
// by 100 and not by 400.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/wishboard-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // which then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

VirtualClock::VirtualClock() = default;

// Moves the base point and leaves nowMs_ alone, so keys already scripted keep their due times.
void VirtualClock::setTime(int hour, int minute, int second) {
    startSecondOfDay_ = hour * 3600 + minute * 60 + second;
    dayBaseMs_ = nowMs_;
}

void VirtualClock::setDate(int year, int month, int day) {
    // Keep the time of day, change only the date the day count starts from.
    TimeOfDay t = timeOfDay();
    year_ = year;
    month_ = month;
    day_ = day;
    // Rebasing makes the count of days passed zero again; otherwise midnights already crossed
    // would be added to the new date.
    setTime(t.hour, t.minute, t.second);
}

void VirtualClock::advanceMs(int64_t ms) {
    if (ms > 0) nowMs_ += ms;
}

TimeOfDay VirtualClock::timeOfDay() {
    int64_t s = (startSecondOfDay_ + (nowMs_ - dayBaseMs_) / 1000) % 86400;
    return {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

std::string VirtualClock::dateText() {
    // Whole days passed since the base date. Starting at 23:59:30 (86370), 45 seconds later the
    // sum is 86415: one day, and timeOfDay gives 00:00:15.
    int64_t days = (startSecondOfDay_ + (nowMs_ - dayBaseMs_) / 1000) / 86400;
    int y = year_, m = month_, d = day_;
    for (int64_t i = 0; i < days; ++i) {
        if (++d > daysInMonth(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", m, d, y);
    return buf;
}

std::string VirtualClock::timeText() {
    TimeOfDay t = timeOfDay();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

void VirtualClock::sleepMs(int64_t ms) {
    beforeWait();
    ++waitCalls_;
    advanceMs(ms);
}

// A negative timeout means no deadline. Input already due returns true without moving time, though
// the call is still counted.
bool VirtualClock::waitForInput(int64_t timeoutMs, std::span<InputSource* const> sources) {
    beforeWait();
    ++waitCalls_;
    std::optional<int64_t> next;
    for (InputSource* source : sources) {
        if (!source) continue;
        if (source->hasBufferedInput()) return true;
        if (auto at = source->nextScriptedInputAt()) {
            if (!next || *at < *next) next = *at;
        }
    }
    // The deadline itself counts as in time: at 1000 with a timeout of 500, a key due at 1500
    // returns true, while one due at 1501 returns false with the clock at 1500.
    if (next && (timeoutMs < 0 || *next <= nowMs_ + timeoutMs)) {
        nowMs_ = std::max(nowMs_, *next);
        return true;
    }
    if (timeoutMs < 0) {
        // Nothing will ever arrive: the real program would sleep forever.
        throw std::logic_error("VirtualClock: endless wait with no scripted input");
    }
    nowMs_ += timeoutMs;
    return false;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

void ScriptedKeyboard::pressAt(int64_t atMs, BiosKey key) {
    // upper_bound places a key after those with the same time, so text typed in one go is read
    // back in order.
    auto pos = std::upper_bound(keys_.begin(), keys_.end(), atMs,
                                [](int64_t t, const auto& entry) { return t < entry.first; });
    keys_.insert(pos, {atMs, std::move(key)});
}

void ScriptedKeyboard::type(std::string_view text) {
    for (char c : text) press(BiosKey(1, c));
}

BiosKey ScriptedKeyboard::readKey() {
    // An empty key means nothing is due yet.
    if (keys_.empty() || keys_.front().first > clock_.monotonicMs()) return {};
    BiosKey key = std::move(keys_.front().second);
    keys_.pop_front();
    return key;
}

// Drops only keys already due; later ones stay scripted.
void ScriptedKeyboard::flush() {
    ++flushCalls_;
    while (!keys_.empty() && keys_.front().first <= clock_.monotonicMs()) keys_.pop_front();
}

bool ScriptedKeyboard::hasBufferedInput() {
    return !keys_.empty() && keys_.front().first <= clock_.monotonicMs();
}

std::optional<int64_t> ScriptedKeyboard::nextScriptedInputAt() const {
    if (keys_.empty()) return std::nullopt;
    return keys_.front().first;
}

// Members are built in declaration order, so env exists before files, and files before platform_
// dereferences it.
FakePlatform::FakePlatform()
    : files(makeRealFileSystem(env)),
      dir_(makeTempDir()),
      platform_{clock, *files, env, console, keyboard, speaker, shell, 7, "", {}, {}} {
    std::error_code ec;
    // On failure this stays empty, and the destructor then skips changing back.
    oldCwd_ = std::filesystem::current_path(ec).string();
    if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir to the test directory failed");
}

FakePlatform::~FakePlatform() {
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) {
        // Nothing sensible to do in a destructor; the directory is removed anyway.
    }
    std::error_code ec;
    // The error_code form reports a failed removal through ec, where throwing from a destructor
    // would end the test program.
    std::filesystem::remove_all(dir_, ec);
}

void FakePlatform::writeFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test file " + std::string(name));
}

std::string FakePlatform::readFile(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file " + std::string(name));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FakePlatform::fileExists(std::string_view name) const {
    return std::filesystem::exists(path(name));
}

std::string consoleRow(const LocalConsole& console, int row) {
    std::string text;
    for (int col = 1; col <= kScreenCols; ++col) text += static_cast<char>(console.cellAt(row, col).ch);
    return text;
}

// Both ends are included; from greater than to gives an empty string.
std::string screenText(const LocalConsole& console, int from, int to) {
    std::string text;
    for (int row = from; row <= to; ++row) text += consoleRow(console, row) + "\n";
    return text;
}

}  // namespace wb::test
