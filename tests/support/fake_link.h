// A recording link for unit tests of the door: every byte sent is kept,
// incoming bytes and the loss of carrier happen at chosen virtual times.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "serial/serial.h"

namespace wb::test {

class FakeLink : public Link {
public:
    explicit FakeLink(Clock& clock) : clock_(clock) {}

    // Bytes from the caller, available afterMs milliseconds after the
    // clock's present monotonicMs(). The fake delivers them as given (the
    // real link's CR LF rule is not applied).
    void script(int64_t afterMs, std::string bytes);
    // Bytes available now.
    void type(std::string bytes) { script(0, std::move(bytes)); }
    // The carrier drops afterMs milliseconds from now; bytes scripted for
    // that moment or later never arrive.
    void dropCarrierAt(int64_t afterMs);
    void dropCarrier() { dropCarrierAt(0); }

    // The driver's answer to an open of standard input and output (default:
    // present); any other status is no driver, and the link stays closed.
    void setFossilStatus(int status) { fossilStatus_ = status; }

    // Everything sent; the fake sends at once, so serialFlush only marks
    // how much of it a flush has covered.
    const std::string& sent() const { return sent_; }
    void clearSent() {
        sent_.clear();
        flushedSize_ = 0;
    }
    // Bytes of sent() up to the last serialFlush, and the number of flushes.
    size_t flushedSize() const { return flushedSize_; }
    int flushCount() const { return flushes_; }
    // The lines the door opened, in order.
    const std::vector<LineDescription>& opens() const { return opens_; }
    // The descriptor the door named at its last open, if any.
    std::optional<LineDescription::Descriptor> descriptor() const {
        return opens_.empty() ? std::nullopt : opens_.back().descriptor;
    }
    int closeCount() const { return closes_; }
    int purgeCount() const { return purges_; }
    bool isOpen() const { return open_; }
    // Received bytes not yet read (those whose time has come).
    std::string unread() const;

    OpenResult serialOpen(const LineDescription& line) override;
    void serialClose() override;
    void serialPurgeInput() override;
    std::optional<unsigned char> serialReadChar() override;
    void serialSendString(std::string_view text) override;
    // Runs the carrier test (a loss raises the event) and marks the flush.
    void serialFlush() override;
    bool serialCarrierLost() override;
    bool carrierLostEvent() const override { return event_; }
    // What the door has acted on: the next look raises the event afresh.
    void clearCarrierLostEvent() { event_ = false; }

    bool hasBufferedInput() override;
    int pollDescriptor() const override { return -1; }
    std::optional<int64_t> nextScriptedInputAt() const override;

private:
    struct Chunk {
        int64_t atMs;
        std::string bytes;
    };
    bool carrierGoneNow() const;
    // False for bytes scripted at or after the carrier drop.
    bool arrives(const Chunk& chunk) const;
    bool byteAvailable() const;

    Clock& clock_;
    std::deque<Chunk> incoming_;  // in time order; front chunk may be partly read
    std::optional<int64_t> dropAtMs_;
    int fossilStatus_ = kFossilPresent;
    bool open_ = false;
    bool event_ = false;
    bool dropNoticed_ = false;
    std::string sent_;
    std::vector<LineDescription> opens_;
    int closes_ = 0;
    int purges_ = 0;
    int flushes_ = 0;
    size_t flushedSize_ = 0;
};

}  // namespace wb::test
