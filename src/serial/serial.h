// The serial link to the caller: the operations the door core calls, on
// three backends (standard input/output, an inherited descriptor, a serial
// device), with carrier-loss detection and optional telnet filtering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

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

// What the door core needs of the link. One link is open at a time.
class Link : public InputSource {
public:
    // port 1..n; with fossil = 1 status receives 0x1954 exactly when the
    // driver (the stdio backend chosen by /FD) is there; speed 0 keeps the
    // line settings. After opening, carrier loss raises carrierLostEvent.
    virtual void serialOpen(int port, int& status, int dataBits, int parity, int32_t speed,
                            FlowControl flow, int fossil) = 0;
    // Releases the port without hanging up the caller; later sends do nothing.
    // The caller's line (terminal or device) keeps its raw settings until
    // the link ends or opens again.
    virtual void serialClose() = 0;
    virtual void serialPurgeInput() = 0;
    // 1 when a received character is waiting, else 0 (0 and the event
    // raised when the carrier is gone).
    virtual int serialCharWaiting() = 0;
    // Next received character 0..255, 0 when none; never waits.
    virtual int serialReadChar() = 0;
    // Sends in order; stops and raises the event when the carrier drops;
    // nothing happens with no open link. The link may gather what is sent
    // and send it at the next serialFlush (or earlier, see makeSerialLink).
    virtual void serialSendString(std::string_view text) = 0;
    // Sends whatever output the link has gathered, then or before looking
    // at the carrier: a loss found here raises the event, and what was
    // gathered is not sent.
    virtual void serialFlush() = 0;
    // Non-zero when the carrier is gone; 0 when present or no link is open.
    virtual int serialCarrierLost() = 0;

    // The asynchronous carrier-loss record, acted on by the door at its
    // next step, never inside a link operation.
    virtual bool carrierLostEvent() const = 0;
    virtual void clearCarrierLostEvent() = 0;
    // True when the open link is the process's standard input/output.
    virtual bool onStandardIo() const = 0;
    // From the next serialOpen with fossil = 0 on, the line is this inherited
    // descriptor (a socket or terminal the BBS handed over), with telnet
    // filtering on or off, whatever the port.
    virtual void useDescriptor(int fd, bool telnet) = 0;

    // The serial device the last serialOpen with fossil = 0 opened or tried
    // (empty when that open was no device: a descriptor, a connection, or
    // no such open yet), and the errno that kept it from opening (0 when it
    // opened).
    struct DeviceAttempt {
        std::string path;
        int error = 0;
    };
    virtual DeviceAttempt lastDeviceAttempt() const { return {}; }
};

// The real link. The backend is chosen at serialOpen: fossil = 1 gives the
// stdio backend; otherwise WISHBOARD_COM<port> = "fd:N", "tcp:HOST:PORT" (the
// door connects to the BBS's port; nobody answering is a port that cannot
// be opened; the connection stays up across a close and reopen of the link)
// or a device path (default /dev/ttyS<port-1>). WISHBOARD_TELNET=1 turns
// telnet filtering on for an fd or tcp backend; the link then answers no option (it only filters), so
// the caller's client keeps its own defaults. Ignores SIGPIPE while it lives;
// from the first open on, SIGHUP and SIGTERM are blocked and read from a
// signalfd, and pollDescriptor() is an epoll set that wakes for them as well
// as for input. A port that cannot be opened with fossil = 0 reads as a lost
// carrier, so the door ends the call the ordinary way.
// Output is gathered and leaves in one write at serialFlush, whenever more
// than 4 KiB are waiting, and before every read or look at input the link
// makes (serialCharWaiting, serialReadChar, serialCarrierLost,
// hasBufferedInput), at serialClose, and right after the discard of
// serialPurgeInput (so no key typed on seeing it is discarded); the caller
// gets the same bytes in the same order. The link reads only what poll says
// is there. Keys from the caller: DEL counts as Backspace, an escape
// sequence (a cursor key) is dropped whole, an Esc with nothing after it
// for a moment is Esc (a timer in the poll set wakes the door for it).
std::unique_ptr<Link> makeSerialLink(const Environment& env,
                                     CallerCharset charset = CallerCharset::Cp437);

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
