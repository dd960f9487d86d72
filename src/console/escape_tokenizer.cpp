/*
 * Runs each byte through the reader's table, updating the state, the collected bytes and the
 * spoilt mark before feed() tells the handler.
 */
#include "console/console.h"

namespace wb {

void EscapeTokenizer::reset() {
    state_ = esc::State::Ground;
    sequence_.clear();
    spoilt_ = false;
}

// Finds the byte's row, makes the move and keeps what the row collects.
const esc::Transition& EscapeTokenizer::take(unsigned char b) {
    // Static because take() returns a reference to it.
    static constexpr esc::Transition kNoRow{esc::State::Ground, 0, 255, esc::Action::Ignore,
                                            esc::State::Ground};
    const esc::Transition* row = &kNoRow;
    for (const esc::Transition& t : table_) {
        if (t.state == state_ && t.first <= b && b <= t.last) {
            row = &t;
            break;
        }
    }
    state_ = row->next;
    // Clearing waits for the next ESC, so a handler told of Dispatch, with the state already
    // Ground, can still read sequence().
    if (state_ == esc::State::Escape) {
        sequence_.clear();
        spoilt_ = false;
    }
    if (row->action == esc::Action::Collect) {
        // At capacity 16, a 17th byte is dropped and spoils the sequence, but the move stands.
        if (sequence_.size() < capacity_) {
            sequence_.push_back(static_cast<char>(b));
        } else {
            spoilt_ = true;
        }
    } else if (row->action == esc::Action::Spoil) {
        spoilt_ = true;
    }
    return *row;
}

}  // namespace wb
