// A real telnet client as the caller: Debian's telnet runs in a detached
// tmux of 80 by 25, connects to a loopback port where the test plays the
// BBS (it asks the client for character mode, as a BBS does, and hands the
// connection to the door with telnet filtering on), and the caller's keys
// are typed into tmux as a person would type them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Runs a command without a shell; its standard output.
std::string run(const std::vector<std::string>& argv, int* exitCode = nullptr) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

// A tmux server of its own (its socket in the node directory) with one
// detached session running the command.
class Tmux {
public:
    Tmux(const NodeDir& node, const std::string& command) : socket_(node.pathOf("tmux.sock")) {
        int code = -1;
        // The pane stays when telnet ends with the call, so the last screen
        // can still be read.
        run({"tmux", "-u", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
             "25", "-s", "caller", command, ";", "set-option", "-g", "remain-on-exit", "on"},
            &code);
        started_ = code == 0;
    }
    ~Tmux() { run({"tmux", "-S", socket_, "kill-server"}); }
    bool started() const { return started_; }
    std::string screen() const {
        return run({"tmux", "-S", socket_, "capture-pane", "-p", "-t", "caller"});
    }
    void keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> argv = {"tmux", "-S", socket_, "send-keys", "-t", "caller"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        run(argv);
    }
    void literal(const std::string& text) const {
        run({"tmux", "-S", socket_, "send-keys", "-t", "caller", "-l", text});
    }

private:
    std::string socket_;
    bool started_ = false;
};

TEST(TelnetClient, ACallerOnDebiansTelnetAddsARequest) {
    if (!onPath("telnet") || !onPath("tmux")) GTEST_SKIP() << "needs telnet and tmux";

    NodeDir node;
    node.write("door.cfg", bookConfig(bookLines("2", 3, shortCreditTexts())));
    node.write("DOOR.SYS", remoteDoorSys("JOHN SMITH", ""));
    const Lines before = {"[SYSOP]", "Double credit on uploads", "[MARY]", "Nodelist", "[END]"};
    node.write("WishBrd.Lst", dosLines(before));

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);

    Tmux tmux(node, "telnet -8 127.0.0.1 " + std::to_string(ntohs(a.sin_port)));
    ASSERT_TRUE(tmux.started());
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << tmux.screen();
    int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(line, 0);
    // The BBS's side of the talk: it will echo and suppress go-ahead, so the
    // client sends each key as it is typed. The client's answers reach the
    // door, whose telnet filtering removes them.
    const char negotiation[] = "\xff\xfb\x01\xff\xfb\x03";
    ASSERT_EQ(send(line, negotiation, 6, MSG_NOSIGNAL), 6);

    DoorOptions options;
    options.lineFd = line;
    options.args = {"door.cfg"};
    options.env = {{"WISHBOARD_TELNET", "1"},
                   {"WISHBOARD_CHARSET", "utf8"},
                   {"WISHBOARD_TEST_CLOCK", "2026-12-23T12:00:00"},
                   {"WISHBOARD_TEST_CLOCK_RATE", "20"}};
    // The BBS keeps its end of the line until the door has ended, as a BBS
    // does: were the door's the last, its exit with the client's late
    // answers unread would reset the connection, and the client could lose
    // the last screen still on its way.
    struct HeldLine {
        int fd;
        ~HeldLine() { close(fd); }
    } bbsEnd{line};
    DoorRun door(node, options);

    std::string screen;
    auto waitFor = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            screen = tmux.screen();
            if (screen.find(text) != std::string::npos) return true;
            door.pumpFor(100);
        }
        ADD_FAILURE() << "the telnet client never showed \"" << text << "\"\n"
                      << screen << door.diagnostics();
        return false;
    };
    ASSERT_TRUE(waitFor("[N/y]"));
    // The boxes arrive as UTF-8 through telnet and tmux.
    EXPECT_NE(screen.find("\u250C\u2500\u2500"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u25A0 DOUBLE CREDIT \u25A0"), std::string::npos) << screen;
    // A key without Enter reaches the door: the client is in character mode.
    tmux.literal("y");
    ASSERT_TRUE(waitFor("[A/r/q]"));
    tmux.keys({"Up"});
    tmux.literal("a");
    ASSERT_TRUE(waitFor("AutoMatically"));
    // Backspace (DEL from tmux) and a cursor key inside the line.
    tmux.literal("Telx");
    tmux.keys({"BSpace"});
    tmux.literal("ix");
    tmux.keys({"Left"});
    tmux.literal(" 3.51");
    tmux.keys({"Home", "Enter"});
    ASSERT_TRUE(waitFor("Add This?"));
    tmux.literal("y");
    ASSERT_TRUE(waitFor("Returning To BBS..."));
    EXPECT_EQ(door.waitExit(), 0) << door.diagnostics();
    EXPECT_EQ(node.read("WishBrd.Lst"),
              dosLines({"[SYSOP]", "Double credit on uploads", "[MARY]", "Nodelist", "[JOHN SMITH]",
                        "Telix 3.51", "[END]"}));
}

}  // namespace
}  // namespace wb::e2e
