// What the link's backends share inside this folder: the descriptors a
// backend hands the link, the settings it must give back, and the watch on
// the hang-up signals.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/serial.h"

namespace wb {

enum class BackendKind { Stdio, Fd, Tty };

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
std::optional<Channel> openInheritedDescriptor(int fd);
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

// SIGHUP and SIGTERM blocked while it lives and read from a signalfd, so a
// poll on the link wakes for them and no handler or global is needed.
class HangupSignals {
public:
    HangupSignals();
    ~HangupSignals();
    HangupSignals(const HangupSignals&) = delete;
    HangupSignals& operator=(const HangupSignals&) = delete;
    int fd() const { return fd_; }
    // Reads every pending signal; true when one of them arrived.
    bool take();

private:
    int fd_ = -1;
    sigset_t oldMask_{};
};

}  // namespace wb
