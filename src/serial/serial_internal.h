// What the link's backends share inside this folder: the descriptors a
// backend hands the link and the settings it must give back.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "serial/serial.h"

namespace wb {

enum class BackendKind { Stdio, Fd, Tty, Tcp };

// The descriptors of an open link and what opening changed on them.
struct Channel {
    BackendKind kind = BackendKind::Stdio;
    int inFd = -1;
    int outFd = -1;
    // Only the tty backend opens (and so closes) its descriptor.
    bool ownsFd = false;
    // The device the tty backend opened.
    std::string devicePath;
    // Sockets take MSG_DONTWAIT per call, so their shared flags stay untouched.
    bool inIsSocket = false;
    bool outIsSocket = false;
    // The device answers TIOCMGET, so the carrier is the DCD line.
    bool hasModemLines = false;
    // Settings before opening, given back in reverse order at close.
    std::vector<std::pair<int, termios>> savedTerminals;
    std::vector<std::pair<int, int>> savedStatusFlags;
};

// fd 0 can be read and fd 1 written (the condition for the FOSSIL answer).
bool standardIoUsable();
// "fd:N" with N a decimal descriptor number; empty for anything else.
std::optional<int> parseDescriptorSpec(std::string_view spec);

std::optional<Channel> openStandardIo();
// An inherited descriptor open for reading and writing; empty, with the
// errno in `error` (EBADF for one not open both ways), when it is not.
std::optional<Channel> openInheritedDescriptor(int fd, int* error = nullptr);
// "tcp:HOST:PORT": the host and the port; empty when the text is not that.
struct TcpAddress {
    std::string host;
    std::string port;
};
std::optional<TcpAddress> parseTcpSpec(std::string_view spec);
// Connects to the BBS's port; empty when nobody answers (refused, no such
// host, or no answer within a bound of a few seconds), with the errno in
// `error`, or for a host without an address the resolver's words in `reason`.
std::optional<Channel> connectTcp(const TcpAddress& address, int& error, std::string& reason);
// Takes up a connection this link made before (the reopen of a long pause).
Channel tcpChannel(int fd);
// Ends a connection this link made: the door's end is shut after all it
// sent, then what the BBS still sends is read and dropped until the BBS
// closes too (for half a second at most), and only then closed. Closed with
// bytes unread, the connection would be reset, and the BBS could lose the
// last screen still on its way.
void closeConnection(int fd);

// A serial device: no controlling terminal, raw, speed 0 keeps the line's speed.
// original: the settings to give back at the end when the device is still
// raw from an earlier open of the same link (else its present settings).
std::optional<Channel> openDevice(const std::string& path, int32_t speed, FlowControl flow,
                                  const termios* original = nullptr);
// Puts a device's settings back after the link has closed it (HUPCL off).
void restoreDevice(const std::string& path, const termios& settings);
// Gives back what opening changed; closes only what the backend opened.
void releaseChannel(Channel& channel);
// False when the device has modem lines and DCD is low.
bool carrierDetected(const Channel& channel);

// Code page 437 for a caller whose terminal speaks UTF-8, and the caller's
// UTF-8 characters back to code page 437. Only codes 128 to 255 change on
// the way out; on the way in, a character with no code from 128 to 255 (or
// a malformed or over-long sequence) is no key at all, and a character
// split across reads is put together.
class Utf8Charset {
public:
    Utf8Charset();
    void appendEncoded(std::string& out, std::string_view cp437) const;
    void decode(std::string_view utf8, std::string& cp437);

private:
    std::array<std::string, 128> upperHalf_;
    // (character, code) for codes 128 to 255, sorted by character.
    std::array<std::pair<char32_t, unsigned char>, 128> byCharacter_;
    char32_t partial_ = 0;
    int missing_ = 0;   // continuation bytes still to come
    char32_t least_ = 0;  // the smallest character the sequence may encode
};

// Longest control sequence kept whole (a position report); longer ones are
// still skipped to their final byte.
constexpr size_t kLongestSequence = 32;

// The caller's keys as the door takes them: DEL (127) is Backspace (8); an
// escape sequence (ESC "[" parameters, intermediates and a final byte, or
// ESC "O" and one byte, or the Linux console's ESC "[[" and one
// letter) is one key the door has no use for, so it is
// dropped whole; an Esc with nothing after it within kEscapeTimeoutMs is Esc.
// The one sequence passed on is the cursor position report the door asked
// for with ESC "[6n" (its terminal probe).
class CallerKeys {
public:
    CallerKeys();
    // Appends the keys the bytes decide; an Esc or an unfinished sequence
    // at the end is held.
    void feed(std::string_view bytes, std::string& keys);
    bool holding() const { return tokens_.inSequence(); }
    // The moment after the held bytes passed: a lone Esc becomes a key, an
    // unfinished sequence is dropped.
    void expire(std::string& keys);
    void expectPositionReport() { reportExpected_ = true; }
    // Drops what is held and any report still expected (a purge).
    void reset();

private:
    void act(esc::Action action, unsigned char b, std::string& keys);
    void finishCsi(char final, std::string& keys);

    EscapeTokenizer tokens_;
    bool reportExpected_ = false;
};

}  // namespace wb
