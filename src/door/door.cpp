#include "door/door.h"

namespace wb {

void ConsoleDrawnLink::serialOpen(int port, int& status, int dataBits, int parity, int32_t speed,
                                  FlowControl flow, int fossil) {
    line_.serialOpen(port, status, dataBits, parity, speed, flow, fossil);
}

void ConsoleDrawnLink::serialClose() {
    console_.refresh();
    line_.serialClose();
}

void ConsoleDrawnLink::serialPurgeInput() {
    console_.refresh();
    line_.serialPurgeInput();
}

int ConsoleDrawnLink::serialCharWaiting() {
    console_.refresh();
    return line_.serialCharWaiting();
}

int ConsoleDrawnLink::serialReadChar() {
    console_.refresh();
    return line_.serialReadChar();
}

// Past the link's gathering limit this may send too; the console follows at
// the next flush or look, before the door waits.
void ConsoleDrawnLink::serialSendString(std::string_view text) { line_.serialSendString(text); }

void ConsoleDrawnLink::serialFlush() {
    console_.refresh();
    line_.serialFlush();
}

int ConsoleDrawnLink::serialCarrierLost() {
    console_.refresh();
    return line_.serialCarrierLost();
}

bool ConsoleDrawnLink::carrierLostEvent() const { return line_.carrierLostEvent(); }
void ConsoleDrawnLink::clearCarrierLostEvent() { line_.clearCarrierLostEvent(); }
bool ConsoleDrawnLink::onStandardIo() const { return line_.onStandardIo(); }
Link::DeviceAttempt ConsoleDrawnLink::lastDeviceAttempt() const {
    return line_.lastDeviceAttempt();
}
void ConsoleDrawnLink::useDescriptor(int fd, bool telnet) { line_.useDescriptor(fd, telnet); }

bool ConsoleDrawnLink::hasBufferedInput() {
    console_.refresh();
    return line_.hasBufferedInput();
}

int ConsoleDrawnLink::pollDescriptor() const { return line_.pollDescriptor(); }

std::optional<int64_t> ConsoleDrawnLink::nextScriptedInputAt() const {
    return line_.nextScriptedInputAt();
}

Door::Door(Platform& p, Link& l)
    : drawnLink_(l, p.console),
      platform(p),
      link(drawnLink_),
      screen{p, drawnLink_, caller, screenState},
      dropFiles{p, caller, pcb} {
    // The sysop's terminal is drawn with everything the door wrote to the
    // console since the last drawing once per flush of the caller's output
    // (drawnLink_) and before each wait, rather than after every write.
    platform.console.holdDrawing(true);
    platform.clock.setBeforeWait([&console = platform.console] { console.refresh(); });
}

Door::~Door() {
    platform.clock.setBeforeWait(nullptr);
    // The last of the run reaches the sysop's terminal before it is given back.
    platform.console.holdDrawing(false);
}

}  // namespace wb
