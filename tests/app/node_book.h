// A request book working on the request file of the current directory, as
// one node's run of the program does, for tests that start several such
// runs as processes of their own (fork) and kill them or let them race.
// The keyboard and link are fakes; the files and the clock are the real
// ones, as the other nodes are real processes: a wait for another node's
// lock takes real time, in which that node finishes its rewrite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/request_book_internal.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb::book::test {

struct NodeBook {
    // No per-caller limit: these runs add many entries under one owner.
    explicit NodeBook(std::string ownerTag) {
        book.settings.ownerTag = std::move(ownerTag);
        book.settings.maxRequestsPerCaller = 1e9f;
    }

    wb::test::FakeEnvironment env;
    std::unique_ptr<Clock> clock = makeRealClock(env);
    std::unique_ptr<FileSystem> files = makeRealFileSystem(env);
    LocalConsole console;
    wb::test::ScriptedKeyboard keyboard{*clock};
    wb::test::FakeSpeaker speaker;
    wb::test::FakeShell shell;
    Platform platform{*clock, *files, env, console, keyboard, speaker, shell, 7, {}, {}, {}};
    wb::test::FakeLink link{*clock};
    RequestBook book{platform, link};
};

// A fresh directory under TMPDIR, removed with its files at the end.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/wb-node-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A child process that runs body in dir with a pipe to the parent for what
// it reports. body's return value is the child's exit code.
class Child {
public:
    Child(const std::string& dir, const std::function<int(int reportFd)>& body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(fds[0]);
            int code = 99;
            if (::chdir(dir.c_str()) == 0) {
                try {
                    code = body(fds[1]);
                } catch (...) {
                    code = 98;
                }
            }
            ::_exit(code);
        }
        ::close(fds[1]);
        readFd_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (readFd_ >= 0) ::close(readFd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void kill(int sig) { ::kill(pid_, sig); }
    // Waits for the end; reads everything the child reported.
    int wait() {
        if (!status_) {
            drain();
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
        return *status_;
    }
    bool killedBy(int sig) { return WIFSIGNALED(wait()) && WTERMSIG(wait()) == sig; }
    bool exitedWith(int code) { return WIFEXITED(wait()) && WEXITSTATUS(wait()) == code; }
    const std::string& reported() {
        wait();
        return reported_;
    }

private:
    void drain() {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(readFd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            reported_.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int readFd_ = -1;
    std::optional<int> status_;
    std::string reported_;
};

// Writes a whole text to a descriptor (a child's report).
inline void report(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// A request file's lines as the list view takes them: an end marker,
// entries of two lines before it after the optional sysop section, any
// lines after it. Empty when the bytes are not such a file; otherwise the
// (owner, request) pairs.
struct ParsedBook {
    bool ok = false;
    std::vector<std::string> head;  // lines up to and with the sysop lines
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> afterEnd;  // lines after the end marker
};

inline ParsedBook parseBook(const std::string& bytes) {
    ParsedBook parsed;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return parsed;  // a last line without its end
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    // The end marker stands where an owner line would: the first such line
    // past the sysop section. Lines after it (notices of filled requests,
    // the sysop's notes) are kept apart.
    size_t marker = lines.size();
    for (size_t j = lines.size(); j-- > 0;) {
        if (lines[j] == kEndMarker) marker = j;
    }
    if (marker == lines.size()) return parsed;
    parsed.afterEnd.assign(lines.begin() + static_cast<std::ptrdiff_t>(marker) + 1, lines.end());
    lines.resize(marker);
    size_t i = 0;
    bool sysop = false;
    for (size_t j = 0; j < lines.size(); ++j) {
        if (lines[j] == kSysopStart) sysop = true;
    }
    if (sysop) {
        while (lines[i] != kSysopStart) parsed.head.push_back(lines[i++]);
        parsed.head.push_back(lines[i++]);
        while (i < lines.size() && !lines[i].starts_with("[")) parsed.head.push_back(lines[i++]);
    }
    for (; i < lines.size(); i += 2) {
        if (i + 1 >= lines.size()) return parsed;
        const std::string& owner = lines[i];
        if (owner.size() < 2 || owner.front() != '[' || owner.back() != ']' ||
            owner == kEndMarker)
            return parsed;
        parsed.entries.emplace_back(owner, lines[i + 1]);
    }
    parsed.ok = true;
    return parsed;
}

}  // namespace wb::book::test
