/*
 * Starts a program under the conditions of a BBS call and turns what it sends into rendered
 * screens that tests can query. DoorRun::start builds the environment and the descriptors, forks,
 * and leaves the parent holding one non-blocking descriptor per open side. From then on data moves
 * only while the test is inside a pumping call: pumpOnce polls the sides, feeds the bytes to a
 * Screen or the output text, and sends back the caller terminal's answers. The waiting calls are
 * loops around pumpOnce, and it also notices the child's exit through a pidfd. A descriptor member
 * of -1 means that side is absent or closed, and a set exitStatus_ means the child has been
 * reaped.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace wb::e2e {

namespace {

// Code page 437 as Unicode: 0x00 is a blank, 0x01-0x1F and 0x7F the PC's
// symbols, 0x80-0xFF the accented letters, box drawing and maths signs.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Indexed by the byte minus 0x80, so the order of the entries is the mapping. Byte 0xDB is entry
// 11 of the 0xD0 row, U+2588, the full block.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// Each branch puts the high bits in a lead byte and six bits in each following byte. U+2588 takes
// the three-byte branch and comes out as E2 96 88.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A default colour is a flag that libvterm sets beside the colour's own form, so the defaults are
// tested first; tested later, a default colour could be taken for a true-colour or an indexed one.
// Indexed colours are passed on as they are, so 256-colour output can give values above 15.
int paletteIndex(const VTermColor& color, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return 7;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
    return -1;  // a true-colour cell: no palette index
}

// Copies fd to the lowest free number at or above floor, marked close-on-exec. The original stays
// open, and a negative fd stays -1 so that an absent line passes through unharmed.
int moveAbove(int fd, int floor) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, floor); }

using Clock = std::chrono::steady_clock;

// Clamped at 0 because the result goes to poll as a timeout, where a negative number means wait
// for ever. Fractions are cut off, so 0.9 ms left already counts as expired.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A pty pair's master (non-blocking, close-on-exec) and the slave's path,
// sized 80 x 25 like the PC screen.
int openPtyMaster(std::string& slavePath) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("cannot make a pty");
    }
    // ptsname_r fills this buffer instead of a static one shared with other callers.
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
    slavePath = name;
    // The size is set on the master but belongs to the pair, so a program that asks its terminal
    // for its size gets 25 rows and 80 columns from the start.
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// Resetting to -1 makes a second call harmless and tells the polling and sending code that this
// side is gone.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// 0x7F lies between the two tables and has its own case, the small house; 0x20 to 0x7E are the
// same in Unicode. An unsigned char cannot index past either table.
char32_t cp437Glyph(unsigned char code) {
    if (code < 0x20) return kLowGlyphs[code];
    if (code == 0x7F) return U'\u2302';
    if (code < 0x80) return code;
    return kHighGlyphs[code - 0x80];
}

// Control bytes become glyphs here too, so a CR LF turns into two visible symbols. Screen::feed
// differs: it lets a handful of controls act.
std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) appendUtf8(out, cp437Glyph(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// An empty TMPDIR is treated like an unset one; otherwise the directory would be made at the root
// of the file system.
std::string temporaryBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

}  // namespace

NodeDir::NodeDir() : NodeDir(temporaryBase()) {}

// mkdtemp overwrites the six X characters in place, so pattern holds the real name only after the
// call and must be writable.
NodeDir::NodeDir(const std::string& base) {
    std::string pattern = base + "/wishboard-node-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + base);
    path_ = pattern;
}

// Clearing owned_ keeps the destructor from deleting a directory that this object did not make.
NodeDir::NodeDir(Existing existing) : path_(std::move(existing.path)), owned_(false) {}

// The error_code form is used so that a failed removal does not throw out of a destructor; the
// error is dropped and the leftovers stay.
NodeDir::~NodeDir() {
    if (!owned_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Replaces a file that already exists. If the open fails, the write does nothing and the stream
// state checked at the end still reports it.
void NodeDir::write(std::string_view name, std::string_view bytes) const {
    std::filesystem::path p = pathOf(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// ADD_FAILURE marks the test as failed but lets it run on, so the caller gets an empty string and
// must cope with it. An empty file gives the same string without a failure.
std::string NodeDir::read(std::string_view name) const {
    std::ifstream in(pathOf(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << pathOf(name);
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool NodeDir::exists(std::string_view name) const {
    std::error_code ec;
    return std::filesystem::exists(pathOf(name), ec);
}

// Keeps the libvterm types out of the header. The emulator hands its answers to onOutput, a static
// function because a C callback has no this, and the user pointer leads back to this object.
struct Screen::Impl {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    std::string replies;

    static void onOutput(const char* bytes, size_t len, void* user) {
        static_cast<Impl*>(user)->replies.append(bytes, len);
    }
};

// UTF-8 mode is switched on for both encodings, since feed converts code page 437 before the
// emulator sees it. The callback keeps a raw pointer to the Impl, which stays valid because the
// Impl lives on the heap and a Screen cannot be copied. The reset must come before the first
// input, as it sets up the cells.
Screen::Screen(Encoding encoding, int rows, int cols)
    : impl_(std::make_unique<Impl>()), encoding_(encoding), rows_(rows), cols_(cols) {
    impl_->vt = vterm_new(rows, cols);
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, &Impl::onOutput, impl_.get());
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_enable_altscreen(impl_->screen, 1);
    vterm_screen_reset(impl_->screen, 1);
    impl_->state = vterm_obtain_state(impl_->vt);
}

// Freeing the terminal also frees the screen and state objects obtained from it, so they are not
// released separately.
Screen::~Screen() { vterm_free(impl_->vt); }

// Input may be cut anywhere, even inside an escape sequence, because the emulator keeps its parser
// state between calls.
void Screen::feed(std::string_view bytes) {
    received_.append(bytes);
    std::string text;
    if (encoding_ == Encoding::Utf8) {
        text.assign(bytes);
    } else {
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            // For code page 437 the form feed becomes erase-screen plus cursor-home; the erase
            // alone would leave the cursor where it was.
            if (b == 0x0C) {
                // A BBS terminal clears the screen on form feed.
                text += "\x1b[2J\x1b[H";
            } else if (b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D ||
                       b == 0x1B) {
                text += c;  // the controls a BBS terminal acts on (NUL is ignored)
            } else {
                // Bytes such as 0x01 or 0x9B become multi-byte UTF-8 here, so the emulator draws
                // them and cannot take them for control codes.
                appendUtf8(text, cp437Glyph(b));
            }
        }
    }
    vterm_input_write(impl_->vt, text.data(), text.size());
    vterm_screen_flush_damage(impl_->screen);
}

// Swapping empties the store, so each answer is handed out once and cannot be sent to the program
// twice.
std::string Screen::takeReplies() {
    std::string out;
    out.swap(impl_->replies);
    return out;
}

// Rows and columns count from 1 here and from 0 in libvterm. A position off the screen records a
// test failure and returns a default blank cell.
ScreenCell Screen::cell(int r, int c) const {
    ScreenCell out;
    VTermScreenCell vc;
    VTermPos pos{r - 1, c - 1};
    if (r < 1 || r > rows_ || c < 1 || c > cols_ ||
        !vterm_screen_get_cell(impl_->screen, pos, &vc)) {
        ADD_FAILURE() << "no cell at row " << r << " column " << c;
        return out;
    }
    // libvterm gives an unwritten cell the character 0, which is reported as a blank.
    out.ch = vc.chars[0] ? vc.chars[0] : U' ';
    out.bold = vc.attrs.bold;
    out.blink = vc.attrs.blink;
    out.fg = paletteIndex(vc.fg, true);
    out.bg = paletteIndex(vc.bg, false);
    // Bold yellow, ESC[1;33m, has index 3 and is reported as 11. Indexes from 8 up are already
    // bright and -1 has no index, so both are left alone.
    if (out.bold && out.fg >= 0 && out.fg < 8) out.fg += 8;
    return out;
}

// A row off the screen gives an empty string without a test failure, unlike cell.
std::string Screen::rowText(int r) const {
    std::string text;
    if (r < 1 || r > rows_) return text;
    for (int c = 0; c < cols_; ++c) {
        VTermScreenCell vc;
        if (!vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c}, &vc)) break;
        if (!vc.chars[0]) {
            text += ' ';
            continue;
        }
        // One cell can hold a base character followed by combining marks, and the list ends at the
        // first 0.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i)
            appendUtf8(text, vc.chars[i]);
        // A double-width character also occupies the next column, which is skipped so that it adds
        // nothing to the text.
        if (vc.width > 1) c += vc.width - 1;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

CursorPos Screen::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(impl_->state, &pos);
    return {pos.row + 1, pos.col + 1};
}

// Text that wraps onto a second row is not found. Trailing blanks are trimmed before the search,
// so a prompt at the end of a row must be sought without its final space.
bool Screen::contains(std::string_view text) const {
    for (int r = 1; r <= rows_; ++r) {
        if (rowText(r).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string Screen::dump() const {
    std::ostringstream out;
    for (int r = 1; r <= rows_; ++r) {
        out << (r < 10 ? " " : "") << r << "|" << rowText(r) << "\n";
    }
    CursorPos cur = cursor();
    out << "cursor " << cur.row << "," << cur.col << "\n";
    return out.str();
}

std::unique_ptr<Screen> renderSysopScreen(std::string_view utf8Bytes) {
    auto screen = std::make_unique<Screen>(Screen::Encoding::Utf8);
    screen->feed(utf8Bytes);
    return screen;
}

// A given command replaces the whole command line, so options_.args is used only with the built
// program.
DoorRun::DoorRun(const NodeDir& node, DoorOptions options) : options_(std::move(options)) {
    std::vector<std::string> argv = options_.command;
    if (argv.empty()) {
        argv.push_back(WISHBOARD_BIN);
        argv.insert(argv.end(), options_.args.begin(), options_.args.end());
    }
    start(node, std::move(argv));
}

std::unique_ptr<DoorRun> DoorRun::command(const NodeDir& node, std::vector<std::string> argv,
                                          DoorOptions options) {
    options.command = std::move(argv);
    return std::make_unique<DoorRun>(node, std::move(options));
}

// Prepares everything in the parent first, then forks, and returns once exec has succeeded or
// failed. Failures of pipes, sockets or fork throw; a failed exec only records a test failure, and
// the child then ends with code 127.
void DoorRun::start(const NodeDir& node, std::vector<std::string> argv) {
    caller_ = std::make_unique<Screen>(options_.callerEncoding);
    sysop_ = std::make_unique<Screen>(Screen::Encoding::Utf8);

    // The child gets this map and nothing else from the harness's environment. Later assignments
    // win: first these defaults, then the passed-through names, then the test's own values, and
    // finally TERM, LANG and the line and console settings.
    std::map<std::string, std::string> env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                              {"HOME", node.path()}};
    // WISHBOARD_CONFINE too: a run under an emulator that offers the program
    // no Landlock or seccomp turns confinement off for every call.
    for (const char* name :
         {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR", "WISHBOARD_CONFINE"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    for (const auto& [name, value] : options_.env) env[name] = value;
    env["TERM"] = "xterm-256color";
    env["LANG"] = "C.UTF-8";

    int childLine = -1;
    std::string callerTty;
    if (options_.caller == DoorOptions::Caller::Socket && options_.lineFd >= 0) {
        // The child's end is a duplicate, so closing it after the fork leaves the test's own
        // descriptor open. callerFd_ stays -1, which makes send do nothing in such a run.
        childLine = fcntl(options_.lineFd, F_DUPFD_CLOEXEC, 3);
        env["WISHBOARD_COM" + std::to_string(options_.comPort)] =
            "fd:" + std::to_string(options_.callerFd);
    } else if (options_.caller == DoorOptions::Caller::Socket) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        callerFd_ = sv[0];
        childLine = sv[1];
        // Only the harness's end is made non-blocking. The flag belongs to each end of the pair
        // separately, so the program still gets an ordinary blocking line.
        fcntl(callerFd_, F_SETFL, fcntl(callerFd_, F_GETFL) | O_NONBLOCK);
        env["WISHBOARD_COM" + std::to_string(options_.comPort)] =
            "fd:" + std::to_string(options_.callerFd);
    } else if (options_.caller == DoorOptions::Caller::Tcp) {
        // The port is left at 0, so the kernel picks a free one and getsockname then reads it back
        // for the environment. Parallel runs therefore do not compete for a fixed port.
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listenFd_, 1) != 0 ||
            getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        env["WISHBOARD_COM" + std::to_string(options_.comPort)] =
            "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    } else if (options_.caller == DoorOptions::Caller::Pty) {
        callerFd_ = openPtyMaster(callerTty);
        // Held until the child has its own copy, so the master sees no
        // hang-up before the program starts.
        childLine = open(callerTty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (options_.sysopPty) {
        std::string sysopTty;
        sysopFd_ = openPtyMaster(sysopTty);
        sysopSlave_ = open(sysopTty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        env["WISHBOARD_CONSOLE"] = sysopTty;
    }
    // The first pipe carries the program's output. The second only reports a failed exec: being
    // close-on-exec, it shows end of file as soon as exec succeeds.
    int out[2];
    int execErr[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(execErr, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    outputFd_ = out[0];
    fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);

    // These arrays are built before the fork because allocating memory in the child could
    // deadlock. They point into the strings of argv and envText, which must not change until the
    // child has used them.
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> argvp, envp;
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = node.path();
    const int lineTarget = options_.callerFd;
    const auto mode = options_.caller;

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        setsid();
        // The sources are moved to 100 and above so that no dup2 below can overwrite one still
        // needed. The pipe's write end might itself be descriptor 3, for instance, the default
        // target for the line. These copies are close-on-exec, while the dup2 results are not and
        // so survive exec.
        int line = moveAbove(childLine, 100);
        int outW = moveAbove(out[1], 100);
        int errW = moveAbove(execErr[1], 100);
        if (mode == DoorOptions::Caller::Pty) {
            int tty = open(callerTty.c_str(), O_RDWR);  // becomes the controlling terminal
            dup2(tty, 0);
            dup2(tty, 1);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(outW, 1);
        }
        dup2(outW, 2);
        if (mode == DoorOptions::Caller::Socket) {
            dup2(line, lineTarget);
            // Together these calls close everything from 3 up except the line and errW, so the
            // program inherits no stray descriptor. With the target at 3 the first range runs from
            // 3 to 2; the kernel refuses it and closes nothing.
            close_range(3, static_cast<unsigned>(lineTarget) - 1, 0);
            close_range(static_cast<unsigned>(lineTarget) + 1, errW - 1, 0);
            close_range(errW + 1, ~0U, 0);
        } else {
            close_range(3, errW - 1, 0);
            close_range(errW + 1, ~0U, 0);
        }
        // The directory is changed first, so relative arguments such as door.cfg are found in the
        // node directory. A failed chdir skips exec and is reported the same way. The program is
        // looked up in the harness's PATH, not in the one passed to the child.
        if (chdir(dir.c_str()) == 0) execvpe(argvp[0], argvp.data(), envp.data());
        int err = errno;
        ssize_t ignored = ::write(errW, &err, sizeof err);
        (void)ignored;
        // _exit skips the exit handlers and buffered streams copied from the parent, which would
        // otherwise run or be written a second time.
        _exit(127);
    }
    pid_ = pid;
    // The parent must drop its write ends: with its own copy of execErr[1] open, the read below
    // would never reach end of file.
    close(out[1]);
    close(execErr[1]);
    // Without this the harness would itself hold the door's end open and never see the line close
    // when the program ends.
    closeFd(childLine);
    // The pipe closes when exec succeeds (or carries the reason it failed).
    int err = 0;
    ssize_t n;
    do {
        n = ::read(execErr[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(execErr[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(err);
    }
    // A pidfd becomes readable when the process ends, so pumpOnce can wait for the exit in the
    // same poll as the data.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

// A child that still runs is killed and then waited for, so that no zombie is left behind.
DoorRun::~DoorRun() {
    if (!exitStatus_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    closeFd(pidFd_);
    closeFd(callerFd_);
    closeFd(listenFd_);
    closeFd(sysopFd_);
    closeFd(sysopSlave_);
    closeFd(outputFd_);
}

// Collects the exit status at most once. After that the kernel may give the pid to another
// process, which is why the signalling methods test exitStatus_ first. A child ended by SIGKILL,
// signal 9, is recorded as 137.
void DoorRun::reap(bool block) {
    if (exitStatus_ || pid_ <= 0) return;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return;
    if (WIFEXITED(status))
        exitStatus_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitStatus_ = 128 + WTERMSIG(status);
}

// Returns true when some side had an event, even if that was only a close. False means the time
// ran out, nothing is open, or poll failed, for example when interrupted.
bool DoorRun::pumpOnce(int timeoutMs) {
    struct Side {
        // Points at the member rather than holding a copy, so closing the side through it also
        // marks the member as closed.
        int* fd;
        int kind;  // 0 caller, 1 sysop, 2 output, 3 exit, 4 the door connecting
    };
    std::vector<Side> sides;
    std::vector<pollfd> fds;
    auto add = [&](int* fd, int kind) {
        if (*fd < 0) return;
        sides.push_back({fd, kind});
        fds.push_back({*fd, POLLIN, 0});
    };
    add(&callerFd_, 0);
    add(&listenFd_, 4);
    add(&sysopFd_, 1);
    add(&outputFd_, 2);
    // A pidfd stays readable after the exit, so polling it again would make each later poll return
    // at once.
    if (!exitStatus_) add(&pidFd_, 3);
    if (fds.empty()) return false;
    int r = poll(fds.data(), fds.size(), timeoutMs);
    if (r <= 0) return false;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        Side side = sides[i];
        if (side.kind == 3) {
            reap(false);
            continue;
        }
        if (side.kind == 4) {
            // One caller is accepted and the listener is then closed, so a second connection is
            // refused. If accept fails, the listener stays for the next round.
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                callerFd_ = fd;
                closeFd(listenFd_);
            }
            continue;
        }
        char buf[4096];
        // Answering a query further down can pump again from inside this loop, so a side listed as
        // ready may have been drained or closed meanwhile. Drained, the non-blocking read gives
        // EAGAIN; closed, the descriptor reads as -1 and closing it again does nothing.
        ssize_t n = ::read(*side.fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            // The other side has gone (end of file, or EIO from a pty master).
            closeFd(*side.fd);
            continue;
        }
        std::string_view bytes(buf, static_cast<size_t>(n));
        if (side.kind == 0) {
            caller_->feed(bytes);
            // The answers are taken even when answerQueries is off, so that they do not pile up in
            // the Screen.
            std::string replies = caller_->takeReplies();
            if (options_.answerQueries && !replies.empty()) send(replies);
        } else if (side.kind == 1) {
            sysop_->feed(bytes);
            sysop_->takeReplies();
        } else {
            output_.append(bytes);
        }
    }
    return true;
}

namespace {

// Writes everything to a non-blocking descriptor, waiting for room (the
// other side keeps being pumped by the caller of this function meanwhile).
bool writeAll(int fd, std::string_view bytes, const std::function<void()>& whileFull) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // send is tried first because MSG_NOSIGNAL avoids SIGPIPE when the peer has gone. A pty is
        // not a socket and fails with ENOTSOCK, so it falls back to write.
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
            // If no room appears within 50 ms, the program may itself be stuck writing to the
            // harness; pumping takes its output so that it can read again.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 50) == 0) whileFull();
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

// Does nothing when there is no caller end: after a hang-up, in a local call, or with Caller::Tcp
// before the door has connected. A test that uses Tcp must therefore wait for the connection
// before it sends.
void DoorRun::send(std::string_view bytes) {
    if (callerFd_ < 0) return;
    if (!writeAll(callerFd_, bytes, [this] { pumpOnce(0); })) {
        std::cerr << "e2e: could not send " << bytes.size() << " bytes to the program\n";
    }
}

void DoorRun::sendSysop(std::string_view bytes) {
    if (sysopFd_ < 0) {
        ADD_FAILURE() << "no sysop pty in this run";
        return;
    }
    if (!writeAll(sysopFd_, bytes, [this] { pumpOnce(0); })) {
        std::cerr << "e2e: could not send " << bytes.size() << " bytes to the sysop's terminal\n";
    }
}

// The predicate is checked after pending data is taken and before the deadline, so a condition
// that already holds succeeds even with a timeout of 0. Between checks the loop sleeps until some
// side has an event, so a change that causes no traffic, such as a new file, may be noticed only
// at the deadline.
bool DoorRun::waitFor(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Take what is there (a bounded number of rounds, so a program that
        // never stops writing cannot keep the deadline from being seen).
        for (int round = 0; round < 64 && pumpOnce(0); ++round) {
        }
        if (done()) return true;
        int left = remainingMs(deadline);
        if (left == 0) break;
        if (!pumpOnce(left) && remainingMs(deadline) == 0 && !done()) break;
    }
    std::cerr << "e2e: timed out after " << timeoutMs << " ms\n" << diagnostics();
    return false;
}

// Looks at the screen as it stands at each check, so text that is drawn and wiped between two
// checks is missed.
bool DoorRun::waitFor(std::string_view text, int timeoutMs) {
    std::string wanted(text);
    bool found = waitFor([&] { return caller_->contains(wanted); }, timeoutMs);
    if (!found) std::cerr << "e2e: the caller's screen never showed \"" << wanted << "\"\n";
    return found;
}

bool DoorRun::waitForSysop(std::string_view text, int timeoutMs) {
    std::string wanted(text);
    bool found = waitFor([&] { return sysop_->contains(wanted); }, timeoutMs);
    if (!found) std::cerr << "e2e: the sysop's screen never showed \"" << wanted << "\"\n";
    return found;
}

// Runs for the full time unless every side is closed and the exit status is known.
void DoorRun::pumpFor(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (remainingMs(deadline) > 0) {
        if (!pumpOnce(remainingMs(deadline)) && callerFd_ < 0 && sysopFd_ < 0 && outputFd_ < 0 &&
            exitStatus_) {
            return;  // nothing left to watch
        }
    }
}

bool DoorRun::callerInputTaken() const {
    if (options_.caller != DoorOptions::Caller::Socket || callerFd_ < 0) return false;
    // On a Unix socket the bytes the peer has not read yet count here.
    int queued = 0;
    // The queue figure includes the kernel's own overhead, so only zero has a clear meaning and it
    // cannot serve as a count of unread bytes.
    return ioctl(callerFd_, SIOCOUTQ, &queued) == 0 && queued == 0;
}

void DoorRun::hangUp() { closeFd(callerFd_); }

void DoorRun::sigterm() {
    if (!exitStatus_) kill(pid_, SIGTERM);
}

void DoorRun::sighup() {
    if (!exitStatus_) kill(pid_, SIGHUP);
}

// The exit can be seen before the last output has been read, so the rest is drained here. The
// limit on rounds ends this even if a process left behind keeps writing to the pipe.
int DoorRun::waitExit(int timeoutMs) {
    if (!waitFor([this] { return exitStatus_.has_value(); }, timeoutMs)) return -1;
    // Take what the program wrote just before it ended.
    for (int round = 0; round < 1024 && pumpOnce(0); ++round) {
    }
    return *exitStatus_;
}

// Gives -1 once the child has been reaped, as its /proc entry is gone then.
int64_t DoorRun::cpuTimeMs() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in brackets and may itself contain spaces or brackets, so the fields
    // are counted from the last closing one.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the command name start with field 3 (state); utime and
    // stime are fields 14 and 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    int64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    long ticks = sysconf(_SC_CLK_TCK);
    // With 100 ticks a second, 12 user and 3 system ticks give 15 * 1000 / 100 = 150 ms.
    return (utime + stime) * 1000 / (ticks > 0 ? ticks : 100);
}

std::string DoorRun::diagnostics() const {
    std::ostringstream out;
    out << "--- caller's screen\n" << caller_->dump();
    if (options_.sysopPty) out << "--- sysop's screen\n" << sysop_->dump();
    out << "--- program output\n" << output_ << "\n--- ";
    if (exitStatus_)
        out << "exited with " << *exitStatus_ << "\n";
    else
        out << "still running\n";
    return out.str();
}

// Reads to end of file rather than by size, since files under /proc report a size of 0.
std::string procFile(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name must start the line and be followed by a colon, so asking for Pid does not match PPid
// or TracerPid. Only the first word is returned: a value of "1234 kB" gives "1234".
std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream status(procFile(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        std::istringstream value(line.substr(name.size() + 1));
        std::string word;
        value >> word;
        return word;
    }
    return {};
}

}  // namespace wb::e2e
