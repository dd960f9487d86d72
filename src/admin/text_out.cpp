// Text for the sysop's terminal: code page 437 as the PC shows it.
#include <langinfo.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/admin.h"
#include "admin/plain_runs.h"

namespace wb::admin {

namespace {

bool localeIsUtf8() {
    std::setlocale(LC_CTYPE, "");
    const char* set = nl_langinfo(CODESET);
    return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// Appends the UTF-8 of a code page 437 text; printable ASCII, the same in
// both, goes over as it is.
void appendCp437AsUtf8(std::string& out, std::string_view cp437) {
    while (!cp437.empty()) {
        const size_t plain = printableAsciiPrefix(cp437);
        out.append(cp437.substr(0, plain));
        if (plain == cp437.size()) return;
        appendUtf8(out, LocalConsole::glyph(static_cast<unsigned char>(cp437[plain])));
        cp437.remove_prefix(plain + 1);
    }
}

// UTF-8 of one character at `to`; the end of it.
char* putUtf8(char* to, char32_t ch) {
    if (ch < 0x80) {
        *to++ = static_cast<char>(ch);
    } else if (ch < 0x800) {
        *to++ = static_cast<char>(0xC0 | (ch >> 6));
        *to++ = static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        *to++ = static_cast<char>(0xE0 | (ch >> 12));
        *to++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        *to++ = static_cast<char>(0xF0 | (ch >> 18));
        *to++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (ch & 0x3F));
    }
    return to;
}

}  // namespace

char* TextOut::put(char* to, std::string_view cp437) const {
    for (;;) {
        const size_t plain = copyPrintableRun(to, cp437);
        to += plain;
        if (plain == cp437.size()) return to;
        const auto code = static_cast<unsigned char>(cp437[plain]);
        // As append: the glyph in UTF-8, or '?' without it.
        if (utf8_) {
            to = putUtf8(to, LocalConsole::glyph(code));
        } else {
            *to++ = '?';
        }
        cp437.remove_prefix(plain + 1);
    }
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    appendCp437AsUtf8(out, cp437);
    return out;
}

std::string quotedLine(std::string_view line) {
    constexpr size_t kScreenWidth = 80;
    std::string out = "\"";
    out += line.substr(0, kScreenWidth);
    out += '"';
    if (line.size() > kScreenWidth) out += "...";
    return out;
}

std::string jsonStringOf(std::string_view cp437) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = cp437.find('\0', from)) != std::string_view::npos; from = at + 1) {
        out += cp437ToUtf8(cp437.substr(from, at - from));
        out += '\0';
    }
    out += cp437ToUtf8(cp437.substr(from));
    return out;
}

TextOut::TextOut() : utf8_(localeIsUtf8()) {}

std::string TextOut::operator()(std::string_view cp437) const {
    std::string out;
    append(out, cp437);
    return out;
}

void TextOut::append(std::string& out, std::string_view cp437) const {
    if (utf8_) {
        appendCp437AsUtf8(out, cp437);
        return;
    }
    // Without UTF-8 only printable ASCII reaches the terminal as it is: no
    // control character or byte of the upper half from a file ever does.
    while (!cp437.empty()) {
        const size_t plain = printableAsciiPrefix(cp437);
        out.append(cp437.substr(0, plain));
        if (plain == cp437.size()) return;
        out += '?';
        cp437.remove_prefix(plain + 1);
    }
}

}  // namespace wb::admin

namespace wb::admin {

namespace {

// A reader that went away (a pipe to head -1) ends the program quietly, the
// way the shell's own tools end: by the signal of the closed pipe.
[[noreturn]] void endOnClosedPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
}

[[noreturn]] void standardOutputFailed() {
    if (errno == EPIPE) endOnClosedPipe();
    throw AdminFailure(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace

// Room for an entry or two beyond the block, so that a writer seldom has
// to send out what it gathered before the block is full.
Output::Output() : buffer_(std::make_unique<char[]>(2 * kBlock)), capacity_(2 * kBlock) {}

Output::Output(Admin& admin, const std::string& path) : Output() {
    path_ = path;
    FileSystem& files = admin.platform().files;
    try {
        // Never through a link: one planted where the output goes (at the
        // door's own list, say) would have the export replace that file.
        file_ = files.openReplaceAt(files.replaceTargetOf(path, AtLink::Refuse));
    } catch (const RunTimeError& e) {
        if (e.systemError == ELOOP) {
            throw AdminFailure("cannot write " + path +
                               ": it is a symbolic link, which is never followed for output");
        }
        throw AdminFailure("cannot write " + path + ": " + failureText(e));
    }
}

Output::~Output() = default;

void Output::operator()(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used(buffer_.get() + size_ + bytes.size());
}

// What is gathered goes out first; a piece larger than the buffer then
// gets a buffer of its size.
void Output::makeRoom(size_t size) {
    flush();
    if (size <= capacity_) return;
    buffer_ = std::make_unique<char[]>(size);
    capacity_ = size;
}

namespace {

// Writes all of `bytes` to standard output with write(2), past the stdio
// buffer (emptied first, so that what was printed before stays before).
bool writeStandardOutput(std::string_view bytes) {
    if (std::fflush(stdout) != 0) return false;
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
}

}  // namespace

void Output::flush() {
    const std::string_view bytes(buffer_.get(), size_);
    size_ = 0;
    if (file_) {
        try {
            file_->write(bytes);
        } catch (const RunTimeError& e) {
            throw AdminFailure("cannot write " + path_ + ": " + failureText(e));
        }
    } else if (!writeStandardOutput(bytes)) {
        standardOutputFailed();
    }
}

void Output::finish() {
    flush();
    if (!file_) {
        if (std::fflush(stdout) != 0) standardOutputFailed();
        return;
    }
    try {
        file_->commit();
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot write " + path_ + ": " + failureText(e));
    }
}

}  // namespace wb::admin
