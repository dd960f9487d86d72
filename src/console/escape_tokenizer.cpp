#include <algorithm>
#include <cassert>

#include "console/console.h"

namespace wb {

EscapeTokenizer::EscapeTokenizer(std::span<const esc::Transition> table, size_t capacity)
    : table_(table), capacity_(std::min(capacity, kMostKept)) {
    assert(table.size() < kNoRow && capacity <= kMostKept);
    rowOf_.fill(kNoRow);
    // From the last row up, so that of the rows that cover a byte the first wins.
    for (size_t i = table.size(); i-- > 0;) {
        const esc::Transition& t = table[i];
        const size_t base = static_cast<size_t>(t.state) * 256;
        for (int b = t.first; b <= t.last; ++b)
            rowOf_[base + static_cast<size_t>(b)] = static_cast<unsigned char>(i);
    }
}

void EscapeTokenizer::reset() {
    state_ = esc::State::Ground;
    kept_ = 0;
    spoilt_ = false;
}

// Finds the byte's row, makes the move and keeps what the row collects.
const esc::Transition& EscapeTokenizer::take(unsigned char b) {
    static constexpr esc::Transition kNoEntry{esc::State::Ground, 0, 255, esc::Action::Ignore,
                                              esc::State::Ground};
    const unsigned char index = rowOf_[static_cast<size_t>(state_) * 256 + b];
    const esc::Transition* row = index == kNoRow ? &kNoEntry : &table_[index];
    state_ = row->next;
    if (state_ == esc::State::Escape) {
        kept_ = 0;
        spoilt_ = false;
    }
    if (row->action == esc::Action::Collect) {
        if (kept_ < capacity_) {
            sequence_[kept_++] = static_cast<char>(b);
        } else {
            spoilt_ = true;
        }
    } else if (row->action == esc::Action::Spoil) {
        spoilt_ = true;
    }
    return *row;
}

}  // namespace wb
