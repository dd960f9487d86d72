/*
 * Starts the admin tool as a child process with its three standard streams on pipes, feeds it
 * input while collecting both outputs, and hands back the text with an exit status. The argument
 * vector and environment are built in full before the fork, so the child only has to rewire
 * descriptors, change directory and exec. The version query builds on such a run and parses its
 * JSON, while the line splitter works on text alone.
 */
#include "admin_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.h"

namespace wb::e2e {

AdminArgv::AdminArgv(const std::vector<std::string>& args) : text{WISHBOARD_ADMIN_BIN} {
    text.insert(text.end(), args.begin(), args.end());
    // Pointers are taken only once text holds all its strings; a later insertion could move them
    // and leave this vector dangling.
    for (auto& a : text) pointers.push_back(a.data());
    pointers.push_back(nullptr);
}

ToolRun runAdmin(const std::vector<std::string>& args, const ToolOptions& options) {
    int in[2], out[2], err[2];
    // dup2 clears close-on-exec on its copies, so the tool inherits 0, 1 and 2 but not the pipe
    // ends themselves.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                              {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/"},
                                              {"LANG", "C.UTF-8"}};
    // As for the door: an emulator without Landlock or seccomp turns
    // confinement off for every run.
    if (const char* confine = std::getenv("WISHBOARD_CONFINE")) env["WISHBOARD_CONFINE"] = confine;
    // Options are applied last, so a test can replace PATH, HOME or the confinement setting.
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    AdminArgv argv(args);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(argv.pointers[0], argv.pointers.data(), envp.data());
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end itself, reading would never
    // reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ToolRun run;
    size_t written = 0;
    int inFd = in[1];
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // Input and both outputs share one poll, so a tool that blocks on a full output pipe is
        // drained while input is still being sent.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, inFd >= 0 ? 3 : 2, 60000) <= 0) break;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n <= 0 || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        if (!outOpen) out[0] = -1;
        if (!errOpen) err[0] = -1;
    }
    if (inFd >= 0) close(inFd);
    if (out[0] >= 0) close(out[0]);
    if (err[0] >= 0) close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A run ended by signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // A last piece without a newline still counts, and a final newline adds no empty line:
        // "a\r\nb" and "a\r\nb\r\n" both give a and b.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string versionOf(const NodeDir& node) {
    const ToolRun run = runAdmin({"-d", node.path(), "list", "--json"});
    EXPECT_EQ(run.status, 0) << run.both();
    return run.status == 0 ? nlohmann::json::parse(run.out)["version"].get<std::string>() : "";
}

}  // namespace wb::e2e
