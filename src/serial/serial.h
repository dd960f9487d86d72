// The serial link to the caller: the operations the door core calls, on
// three backends (standard input/output, an inherited descriptor, a serial
// device), with carrier-loss detection and optional telnet filtering.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/environment.h"

namespace wb {

enum class FlowControl { None = 0, XonXoff = 1, RtsCts = 2, Both = 3 };

constexpr int kFossilPresent = 0x1954;

// The character set of the caller's terminal. The door's screens, files and
// positions are code page 437 whatever it is; with Utf8 the link turns what
// it sends into UTF-8 and what it receives back into code page 437.
enum class CallerCharset { Cp437, Utf8 };

// Utf8 when WISHBOARD_CHARSET is "utf8" or "utf-8" (any case) or the
// command line holds the word /UTF8 (any case); otherwise Cp437.
CallerCharset callerCharsetFor(const Environment& env, std::string_view commandLine);
// The value of WISHBOARD_CHARSET when it is set to something the door does
// not know (the call then goes on in code page 437); empty otherwise.
std::optional<std::string> unknownCharsetSetting(const Environment& env);

// The program's watch on SIGHUP and SIGTERM (a BBS taking its node back, a
// shutdown): they are blocked while it lives and read from a signalfd, so a
// poll wakes for them and no handler or global is needed. The program makes
// it first, before anything could take the signals, and hands it to the
// link; a request waits pending until the link (or the door, while no line
// is open) acts on it.
class HangupSignals {
public:
    // Unblock gives the signal mask back at the end; StayBlocked keeps the
    // signals blocked to the end of the process, so that none arriving
    // while the program ends can kill it.
    enum class AtEnd { Unblock, StayBlocked };
    explicit HangupSignals(AtEnd atEnd = AtEnd::Unblock);
    ~HangupSignals();
    HangupSignals(const HangupSignals&) = delete;
    HangupSignals& operator=(const HangupSignals&) = delete;

    // The signalfd; -1 when it could not be made (error() says why).
    int fd() const { return fd_; }
    int error() const { return error_; }
    // A signal is waiting; nothing is taken.
    bool pending() const;
    // Reads every pending signal; true when one of them arrived.
    bool take();

private:
    int fd_ = -1;
    int error_ = 0;
    AtEnd atEnd_;
    sigset_t oldMask_{};
};

// The caller's line as the door names it when it opens the link.
struct LineDescription {
    // COM port 1..n: WISHBOARD_COM<port>, else /dev/ttyS<port-1>.
    int port = 0;
    // Standard input and output (the FOSSIL driver of /FD), whatever the port.
    bool standardIo = false;
    // A descriptor the BBS handed over (DOOR32.SYS), whatever the port, with
    // telnet filtering on or off.
    struct Descriptor {
        int fd = -1;
        bool telnet = false;
    };
    std::optional<Descriptor> descriptor{};
    // 0 keeps the line settings the BBS left.
    int32_t speed = 0;
    FlowControl flow = FlowControl::Both;
};

// Where the link looks for the caller on a COM port when the line is
// neither standard input and output nor a descriptor the drop file hands
// over: WISHBOARD_COM<port> = "fd:N", "tcp:HOST:PORT" or a device path,
// else (unset or empty) /dev/ttyS<port-1>.
struct PortSetting {
    // None: no port (below 1). Unusable: an "fd:" or "tcp:" setting that
    // names no descriptor or address; the line then cannot be opened.
    enum class Kind : uint8_t { None, Device, Descriptor, Tcp, Unusable };
    Kind kind = Kind::None;
    std::string variable;  // WISHBOARD_COM<port>
    std::string text;      // its value; empty when unset
    std::string device;    // Device: the path
    int descriptor = -1;   // Descriptor
    std::string host;      // Tcp
    std::string tcpPort;   // Tcp
};
PortSetting portSettingFor(const Environment& env, int port);

// What the door core needs of the link. One link is open at a time.
class Link : public InputSource {
public:
    // The serial device an open tried, or a line of another kind that did
    // not open: path is the device, or for a descriptor or a connection the
    // line as it was named ("WISHBOARD_COM1=fd:9", "DOOR32.SYS descriptor
    // 9"; empty when it opened, and always for standard input and output).
    // error is the errno that kept it from opening (0 when it opened);
    // reason the words for a failure no errno names (a setting of no line,
    // a host without an address).
    struct DeviceAttempt {
        std::string path;
        int error = 0;
        std::string reason;
        bool device = true;
    };
    struct OpenResult {
        // False only for standard input and output that are not both there
        // (no FOSSIL driver): the link then stays closed.
        bool driverPresent = true;
        DeviceAttempt device{};
    };
    // Opens the line; after opening, carrier loss raises carrierLostEvent.
    // A line that cannot be opened reads as a lost carrier.
    virtual OpenResult serialOpen(const LineDescription& line) = 0;
    // Releases the port without hanging up the caller; later sends do nothing.
    // The caller's line (terminal or device) keeps its raw settings until
    // the link ends or opens again.
    virtual void serialClose() = 0;
    // Discards every received, unread character.
    virtual void serialPurgeInput() = 0;
    // The next received character; none when nothing is waiting. Never waits.
    virtual std::optional<unsigned char> serialReadChar() = 0;
    // Sends in order; stops and raises the event when the carrier drops;
    // nothing happens with no open link. The link may gather what is sent
    // and send it at the next serialFlush (or earlier, see makeSerialLink).
    virtual void serialSendString(std::string_view text) = 0;
    // Sends whatever output the link has gathered, then or before looking
    // at the carrier: a loss found here raises the event, and what was
    // gathered is not sent.
    virtual void serialFlush() = 0;
    // Looks at the line: true when the carrier is gone; false when present
    // or no link is open.
    virtual bool serialCarrierLost() = 0;
    // The asynchronous carrier-loss record, acted on by the door at its
    // next step, never inside a link operation. While no line is open
    // (before the first open, or when standard input and output were not
    // there) it stands for a request to end the program.
    virtual bool carrierLostEvent() const = 0;

    // Runs at the start of every operation at which the link may send what
    // it gathered for the caller (serialFlush, serialReadChar,
    // serialCarrierLost, hasBufferedInput, serialPurgeInput, serialClose):
    // the door draws the sysop's console there, so that it is drawn once per
    // flush and is never behind the caller's screen. Empty: nothing runs.
    void setBeforeFlush(std::function<void()> hook) { beforeFlush_ = std::move(hook); }

protected:
    void beforeFlush() {
        if (beforeFlush_) beforeFlush_();
    }

private:
    std::function<void()> beforeFlush_;
};

// The real link. The backend is chosen at serialOpen: standardIo gives the
// stdio backend (driverPresent exactly when standard input and output are
// usable); a descriptor gives that descriptor; otherwise WISHBOARD_COM<port>
// = "fd:N", "tcp:HOST:PORT" (the door connects to the BBS's port; nobody
// answering is a port that cannot be opened; the connection stays up across
// a close and reopen of the link) or a device path (default
// /dev/ttyS<port-1>). WISHBOARD_TELNET=1 turns telnet filtering on for an fd
// or tcp backend; the link then answers no option (it only filters), so the
// caller's client keeps its own defaults. Ignores SIGPIPE while it lives;
// while a line is open it takes the hang-up signals from `hangups` as a
// lost carrier. pollDescriptor() is an epoll set that wakes for them as
// well as for input once an open has looked for a line (before that, the
// signalfd itself).
// Output is gathered and leaves in one write at serialFlush, whenever more
// than 4 KiB are waiting, and before every read or look at input the link
// makes (serialReadChar, serialCarrierLost, hasBufferedInput), at
// serialClose, and right after the discard of serialPurgeInput (so no key
// typed on seeing it is discarded); the caller gets the same bytes in the
// same order. The link reads only what poll says is there. Keys from the
// caller: DEL counts as Backspace, an escape sequence (a cursor key) is
// dropped whole, an Esc with nothing after it for a moment is Esc (a timer
// in the poll set wakes the door for it).
std::unique_ptr<Link> makeSerialLink(const Environment& env, HangupSignals& hangups,
                                     CallerCharset charset = CallerCharset::Cp437);

// A link with no line behind it, for a program that has no caller (the
// sysop's tool): it never opens, so it sends nothing and has no input. It
// ignores SIGPIPE while it lives, as the serial link does.
std::unique_ptr<Link> makeLinkWithoutLine();

// Telnet stream filter: removes IAC commands and subnegotiations from input,
// doubles byte 255 on output. Input split across calls works the same. A
// subnegotiation ends at IAC SE, or after kSubnegotiationLimit bytes: what
// follows then is data again, so a peer that never ends one loses no more
// than that many bytes.
class TelnetFilter {
public:
    static constexpr size_t kSubnegotiationLimit = 512;
    // Returns the data bytes of the input.
    std::string filterInput(std::string_view bytes);
    static std::string escapeOutput(std::string_view bytes);
    // escapeOutput(bytes) added to the end of out.
    static void appendEscaped(std::string& out, std::string_view bytes);

private:
    int state_ = 0;
    size_t subnegotiationLength_ = 0;
};

}  // namespace wb
