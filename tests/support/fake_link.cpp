/*
 * Plays a scripted caller against the test's clock. Arrivals wait in a queue sorted by absolute
 * time, and each query compares the front chunk with the clock, so nothing arrives until the clock
 * moves. A single drop time cuts that queue off: chunks due before it stay readable even after the
 * carrier is gone, later ones are never delivered. Sends, flushes, carrier checks and waits raise
 * the loss event when they meet the drop on an open link.
 */
#include "support/fake_link.h"

#include <algorithm>

namespace wb::test {

void FakeLink::script(int64_t afterMs, std::string bytes) {
    // Queued chunks are never empty: serialReadChar takes the first byte of the front chunk
    // without checking.
    if (bytes.empty()) return;
    int64_t at = clock_.monotonicMs() + std::max<int64_t>(afterMs, 0);
    // Equal times insert after the existing ones, so two scripts for the same moment are read in
    // call order.
    auto pos = std::upper_bound(incoming_.begin(), incoming_.end(), at,
                                [](int64_t t, const Chunk& c) { return t < c.atMs; });
    incoming_.insert(pos, Chunk{at, std::move(bytes)});
}

void FakeLink::dropCarrierAt(int64_t afterMs) {
    int64_t at = clock_.monotonicMs() + std::max<int64_t>(afterMs, 0);
    // The earliest drop wins; a later call can bring it forward but not postpone it.
    if (!dropAtMs_ || at < *dropAtMs_) dropAtMs_ = at;
}

bool FakeLink::carrierGoneNow() const { return dropAtMs_ && *dropAtMs_ <= clock_.monotonicMs(); }

bool FakeLink::arrives(const Chunk& chunk) const { return !dropAtMs_ || chunk.atMs < *dropAtMs_; }

bool FakeLink::byteAvailable() const {
    // Looking at the front is enough: in a sorted queue, if the front is not yet due or is cut off
    // by the drop, so is everything behind it.
    return !incoming_.empty() && incoming_.front().atMs <= clock_.monotonicMs() &&
           arrives(incoming_.front());
}

std::string FakeLink::unread() const {
    std::string text;
    for (const Chunk& c : incoming_) {
        if (c.atMs > clock_.monotonicMs() || !arrives(c)) break;
        text += c.bytes;
    }
    return text;
}

Link::OpenResult FakeLink::serialOpen(const LineDescription& line) {
    // Recorded before the driver check, so opens() also lists refused attempts.
    opens_.push_back(line);
    if (line.standardIo && fossilStatus_ != kFossilPresent) {
        return {.driverPresent = false};  // no driver: the link stays closed
    }
    open_ = true;
    return {};
}

void FakeLink::serialClose() {
    beforeFlush();
    ++closes_;
    open_ = false;
}

void FakeLink::serialPurgeInput() {
    beforeFlush();
    ++purges_;
    while (byteAvailable()) incoming_.pop_front();
}

std::optional<unsigned char> FakeLink::serialReadChar() {
    beforeFlush();
    if (!open_ || !byteAvailable()) return std::nullopt;
    Chunk& front = incoming_.front();
    auto c = static_cast<unsigned char>(front.bytes.front());
    front.bytes.erase(0, 1);
    if (front.bytes.empty()) incoming_.pop_front();
    return c;
}

void FakeLink::serialSendString(std::string_view text) {
    if (!open_) return;
    if (carrierGoneNow()) {
        // Text sent after the drop is discarded, and each such send raises the event again even if
        // the test has cleared it.
        event_ = dropNoticed_ = true;
        return;
    }
    sent_.append(text);
}

void FakeLink::serialFlush() {
    beforeFlush();
    ++flushes_;
    if (!open_) return;
    if (carrierGoneNow()) {
        event_ = dropNoticed_ = true;
        return;
    }
    flushedSize_ = sent_.size();
}

bool FakeLink::serialCarrierLost() {
    beforeFlush();
    if (!open_) return false;
    if (carrierGoneNow()) {
        event_ = dropNoticed_ = true;
        return true;
    }
    return false;
}

bool FakeLink::hasBufferedInput() {
    beforeFlush();
    if (!open_) return false;
    // Like the real link, a wait notices the drop once; after the door has
    // acted on it, waiting again blocks until the deadline.
    if (carrierGoneNow() && !dropNoticed_) {
        dropNoticed_ = true;
        event_ = true;
    }
    // A raised event ends the wait without any bytes, until it is cleared.
    return byteAvailable() || event_;
}

std::optional<int64_t> FakeLink::nextScriptedInputAt() const {
    // Only moments still to come: a time already reached is either buffered
    // input or nothing, and must not stop a virtual wait from moving on.
    if (!open_) return std::nullopt;
    int64_t now = clock_.monotonicMs();
    std::optional<int64_t> next;
    if (dropAtMs_ && *dropAtMs_ > now) next = dropAtMs_;
    for (const Chunk& c : incoming_) {
        // Chunks already due are skipped; the first future one is the earliest. At 100 with chunks
        // at 50 and 300 and a drop at 500, the answer is 300.
        if (c.atMs > now && arrives(c)) {
            if (!next || c.atMs < *next) next = c.atMs;
            break;
        }
    }
    return next;
}

}  // namespace wb::test
