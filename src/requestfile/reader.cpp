// The request file's one reader: it walks the file and hands out records
// whose views point into its read buffer, having looked for the sysop
// section start before the first record or watching for it on the way. A
// file is read in blocks through the file system's record reader, so
// memory stays at a block and the longest entry whatever the file's size,
// and every walk of one reader sees the one version that was opened. A
// pass that looks for one owner's entries may take runs of the others'
// entries as one record, found by a scan of the buffer rather than line by
// line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"
#include "requestfile/text_scan_internal.h"

namespace wb {

namespace {

// The read buffer's size: one pread(2) per this many bytes.
constexpr size_t kBlockSize = 128 * 1024;

using rewrite::blanksTrimmed;

// blanksTrimmed, without a call for a line with no blank at either end.
inline std::string_view trimmedLine(std::string_view line) {
    if (!line.empty() && line.front() != ' ' && line.back() != ' ') return line;
    return blanksTrimmed(line);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameUpper(std::string_view text, std::string_view upperText) {
    if (text.size() != upperText.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (upper(text[i]) != upperText[i]) return false;
    }
    return true;
}

// "[SYSOP]" once trimmed, in any letter case. A line with no blank at
// either end (most lines) is told by its length.
bool readsAsSysopStart(std::string_view line) {
    const std::string_view start = requestfile::kSysopStart;
    if (line.size() < start.size()) return false;
    if (line.front() != ' ' && line.back() != ' ') {
        return line.size() == start.size() && sameUpper(line, start);
    }
    return sameUpper(blanksTrimmed(line), start);
}

// Tells, piece by piece, whether the lines fed to it hold a sysop section
// start, keeping no more of a line than a start can be once trimmed.
class SysopStartWatch {
public:
    // Feeds the next bytes; true once a whole line read as a start.
    bool feed(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\n') {
                if (endLine()) return true;
                continue;
            }
            if (c == ' ') {
                blanks_ += kept_ > 0 ? 1 : 0;
                continue;
            }
            for (; blanks_ > 0; --blanks_) keep(' ');
            keep(c);
        }
        return false;
    }
    // The last line, when the file does not end with a line end.
    bool end() { return kept_ + blanks_ > 0 && endLine(); }

private:
    void keep(char c) {
        if (kept_ < sizeof line_) line_[kept_] = c;
        ++kept_;
    }
    bool endLine() {
        size_t size = kept_;
        // A CR last on the line is not its text (a blank after it is).
        if (blanks_ == 0 && size > 0 && size <= sizeof line_ && line_[size - 1] == '\r') --size;
        const bool start = size <= sizeof line_ &&
                           readsAsSysopStart(blanksTrimmed(std::string_view(line_, size)));
        kept_ = 0;
        blanks_ = 0;
        return start;
    }

    char line_[16] = {};
    size_t kept_ = 0;    // bytes of the line after its leading blanks, kept or not
    size_t blanks_ = 0;  // blanks after them not yet kept
};

// Whether a line that begins at `line`, with `readable` bytes from there,
// may read as a sysop section start: "[SYSOP]" in any letter case, a blank
// first, or too few bytes to tell.
bool maySysopStart(const char* line, size_t readable) {
    const std::string_view start = requestfile::kSysopStart;
    if (readable <= start.size() || line[0] == ' ') return true;
    return line[0] == '[' && sameUpper(std::string_view(line, start.size()), start);
}

// Whether a pass for one owner must stop at text[at]: a line end without a
// CR before it, a line beginning with "[END" after a line end (or one that
// may be a sysop section start, when watchSysop), or the owner's name.
// Returns where the stop is (the line after the line end for a marker), or
// `to` for no stop. text[at - 1] is readable.
size_t stopAt(const char* text, size_t at, size_t to, std::string_view tag, bool watchSysop) {
    if (text[at] == '\n') {
        if (text[at - 1] != '\r') return at;
        if (to - at < 5 || std::memcmp(text + at + 1, "[END", 4) == 0) return at + 1;
        if (watchSysop && maySysopStart(text + at + 1, to - at - 1)) return at + 1;
        return to;
    }
    if (to - at < tag.size()) return at;
    // Most names that begin as the owner's differ within four bytes: those
    // are told apart by one load, without a call.
    if (tag.size() >= 4) {
        uint32_t here;
        uint32_t wanted;
        std::memcpy(&here, text + at, sizeof here);
        std::memcpy(&wanted, tag.data(), sizeof wanted);
        if (here != wanted) return to;
    }
    return std::memcmp(text + at, tag.data(), tag.size()) == 0 ? at : to;
}

#if defined(__SSE2__)
// stopForOwner sixteen bytes a step: line ends counted per byte lane, and
// the byte pairs that may start a stop looked at closer.
struct BlockScan {
    const char* text;
    size_t to;
    std::string_view tag;
    bool watchSysop;
    size_t& lineEnds;
    __m128i counts = _mm_setzero_si128();  // line ends per lane, until summed
    int steps = 0;

    void sum() {
        const __m128i halves = _mm_sad_epu8(counts, _mm_setzero_si128());
        lineEnds += static_cast<size_t>(_mm_cvtsi128_si32(halves)) +
                    static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
        counts = _mm_setzero_si128();
        steps = 0;
    }

    static __m128i at(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static __m128i is(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }

    // The line ends worth a closer look in text[i, i + 16). Far from `to`
    // (closeToEnd false) only those before "[E" or, watching for a sysop
    // section, before a blank or "[SY" in any letter case (so that owners
    // such as "[SAM ...]" pass); near it, those before any "[" or blank, as
    // stopAt may stop for too few bytes to tell.
    __m128i markers(size_t i, __m128i ends, __m128i next, bool closeToEnd) const {
        const __m128i open = is(next, '[');
        const __m128i blank = watchSysop ? is(next, ' ') : _mm_setzero_si128();
        if (closeToEnd) return _mm_and_si128(ends, _mm_or_si128(open, blank));
        const __m128i after = at(text + i + 2);
        __m128i letter = is(after, 'E');
        if (watchSysop) {
            const __m128i lower = _mm_set1_epi8(0x20);
            const __m128i sy = _mm_and_si128(is(_mm_or_si128(after, lower), 's'),
                                             is(_mm_or_si128(at(text + i + 3), lower), 'y'));
            letter = _mm_or_si128(letter, sy);
        }
        return _mm_and_si128(ends, _mm_or_si128(_mm_and_si128(open, letter), blank));
    }

    // One step at i: the stop, or `to`.
    size_t step(size_t i, bool closeToEnd) {
        const __m128i here = at(text + i);
        const __m128i next = at(text + i + 1);
        const __m128i ends = is(here, '\n');
        const __m128i name =
            tag.size() > 1 ? _mm_and_si128(is(here, tag[0]), is(next, tag[1])) : is(here, tag[0]);
        // A line end without a CR before it is looked at closer too.
        const __m128i odd = _mm_andnot_si128(is(at(text + i - 1), '\r'), ends);
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(name, _mm_or_si128(odd, markers(i, ends, next, closeToEnd)))));
        for (; candidates != 0; candidates &= candidates - 1) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(candidates));
            const size_t stop = stopAt(text, i + bit, to, tag, watchSysop);
            if (stop == to) continue;
            sum();
            const auto endsMask = static_cast<unsigned>(_mm_movemask_epi8(ends));
            const size_t upTo = stop - i;  // line ends before the stop
            lineEnds += static_cast<size_t>(
                __builtin_popcount(endsMask & ((upTo >= 16 ? 0x10000u : 1u << upTo) - 1)));
            return stop;
        }
        counts = _mm_sub_epi8(counts, ends);
        if (++steps == 255) sum();
        return to;
    }
};

// stopForOwner 16 bytes at a time while 17 are readable from i: the stop,
// or `to` with i where the whole blocks end.
size_t stopForOwnerByBlocks(const char* text, size_t& i, size_t to, std::string_view tag,
                            bool watchSysop, size_t& lineEnds) {
    BlockScan scan{text, to, tag, watchSysop, lineEnds};
    for (; i + 17 <= to; i += 16) {
        // 32 bytes on, stopAt never stops for too few bytes to tell.
        const size_t stop = scan.step(i, i + 32 > to);
        if (stop != to) return stop;
    }
    scan.sum();
    return to;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define WB_WIDE_SCAN 1
// stopForOwner 32 bytes a step where the machine has AVX2, as BlockScan:
// what two of its steps find in one, the line ends counted from the mask.
struct WideScan {
    const char* text;
    size_t to;
    std::string_view tag;
    bool watchSysop;
    size_t& lineEnds;

    __attribute__((target("avx2,popcnt"))) static __m256i at(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((target("avx2,popcnt"))) static __m256i is(__m256i bytes, char c) {
        return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
    }

    __attribute__((target("avx2,popcnt"))) __m256i markers(size_t i, __m256i ends, __m256i next,
                                                            bool closeToEnd) const {
        const __m256i open = is(next, '[');
        const __m256i blank = watchSysop ? is(next, ' ') : _mm256_setzero_si256();
        if (closeToEnd) return _mm256_and_si256(ends, _mm256_or_si256(open, blank));
        const __m256i after = at(text + i + 2);
        __m256i letter = is(after, 'E');
        if (watchSysop) {
            const __m256i lower = _mm256_set1_epi8(0x20);
            const __m256i sy = _mm256_and_si256(is(_mm256_or_si256(after, lower), 's'),
                                                is(_mm256_or_si256(at(text + i + 3), lower), 'y'));
            letter = _mm256_or_si256(letter, sy);
        }
        return _mm256_and_si256(ends, _mm256_or_si256(_mm256_and_si256(open, letter), blank));
    }

    __attribute__((target("avx2,popcnt"))) size_t step(size_t i, bool closeToEnd) {
        const __m256i here = at(text + i);
        const __m256i next = at(text + i + 1);
        const __m256i ends = is(here, '\n');
        const __m256i name = tag.size() > 1
                                 ? _mm256_and_si256(is(here, tag[0]), is(next, tag[1]))
                                 : is(here, tag[0]);
        const __m256i odd = _mm256_andnot_si256(is(at(text + i - 1), '\r'), ends);
        const auto endsMask = static_cast<uint32_t>(_mm256_movemask_epi8(ends));
        auto candidates = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(name, _mm256_or_si256(odd, markers(i, ends, next, closeToEnd)))));
        for (; candidates != 0; candidates &= candidates - 1) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(candidates));
            const size_t stop = stopAt(text, i + bit, to, tag, watchSysop);
            if (stop == to) continue;
            const size_t upTo = stop - i;  // line ends before the stop
            const uint32_t before = upTo >= 32 ? ~0u : (1u << upTo) - 1;
            lineEnds += static_cast<size_t>(__builtin_popcount(endsMask & before));
            return stop;
        }
        lineEnds += static_cast<size_t>(__builtin_popcount(endsMask));
        return to;
    }
};

// stopForOwner 32 bytes at a time while 35 are readable from i; as
// stopForOwnerByBlocks.
__attribute__((target("avx2,popcnt"))) size_t stopForOwnerByWideBlocks(
    const char* text, size_t& i, size_t to, std::string_view tag, bool watchSysop,
    size_t& lineEnds) {
    WideScan scan{text, to, tag, watchSysop, lineEnds};
    for (; i + 35 <= to; i += 32) {
        const size_t stop = scan.step(i, i + 64 > to);
        if (stop != to) return stop;
    }
    return to;
}

// Looked up once: a machine's instructions do not change while it runs.
bool hasWideScan() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return wide;
}
#endif

// Where a pass for the owner `tag` must stop in text[from, to), and the
// line ends before that place. Every byte is looked at, sixteen a step
// where the machine has SSE2: line ends are counted, and a byte pair that
// may start a stop (a line end, the name's first two characters) is looked
// at closer. A stop too early is harmless; none is ever missed.
// text[from - 1] is readable.
size_t stopForOwner(const char* text, size_t from, size_t to, std::string_view tag,
                    bool watchSysop, size_t& lineEnds) {
    size_t i = from;
    lineEnds = 0;
#if defined(WB_WIDE_SCAN)
    if (hasWideScan()) {
        if (const size_t stop = stopForOwnerByWideBlocks(text, i, to, tag, watchSysop, lineEnds);
            stop != to)
            return stop;
    }
#endif
#if defined(__SSE2__)
    if (const size_t stop = stopForOwnerByBlocks(text, i, to, tag, watchSysop, lineEnds);
        stop != to)
        return stop;
#endif
    for (; i < to; ++i) {
        if (text[i] == '\n' || text[i] == tag[0]) {
            const size_t stop = stopAt(text, i, to, tag, watchSysop);
            if (stop != to) {
                if (stop > i) ++lineEnds;
                return stop;
            }
        }
        if (text[i] == '\n') ++lineEnds;
    }
    return to;
}

}  // namespace

// Where the bytes come from, and the line splitter over them. Positions in
// the window are plain numbers: a refill drops the bytes before the record
// under way and moves the rest to the front, and the record's lines are
// found again from the window's new file offset.
struct RequestFileReader::State {
    std::unique_ptr<RecordFile> file;  // none: the caller's bytes
    std::function<void()> beforeRefill;
    std::string path;
    std::unique_ptr<char[]> store;  // file source: the read buffer
    size_t capacity = 0;

    std::string_view window;    // what is readable now
    // The line ends of 64 bytes of the window, found at once: bit i
    // stands for window[lineEndsAt + i]. Valid while lineEndsKnown.
    uint64_t lineEndBits = 0;
    size_t lineEndsAt = 0;
    bool lineEndsKnown = false;
    int64_t windowOffset = 0;   // file offset of window[0]
    int64_t readOffset = 0;     // file offset of the next block to read
    bool eof = false;
    size_t pos = 0;  // next unread byte in window

    bool checkText = false;
    SysopSearch search = SysopSearch::First;
    bool sysopSection = false;
    // SysopSearch::OnTheWay: the file is taken for one without a sysop
    // section start, and every line is watched for one.
    bool guessing = false;
    // Whether the file has one is known: looked for, met, or read to the end.
    bool known = false;
    bool byteOrderMark = false;
    std::vector<RequestOddShape> odd;
    bool seenLf = false;

    enum class Where : uint8_t { Notes, Sysop, Entries, After, Done } where = Where::Notes;
    int64_t lineNumber = 0;
    int64_t entries = 0;
    bool sysopStartSeen = false;
    bool afterSeen = false;

    struct Line {
        int64_t start = 0;    // file offsets
        int64_t textEnd = 0;  // end of the text, before its line end
        int64_t end = 0;      // past the line end
        bool crlf = false;
    };

    void note(RequestOddity what, int64_t line) { odd.push_back({what, line}); }

    // Drops the window's bytes before `keep` and reads the next block after
    // the rest; false at the end of the file.
    bool fill(size_t keep) {
        if (!file || eof) return false;
        if (beforeRefill) beforeRefill();
        const size_t kept = window.size() - keep;
        if (kept > 0 && keep > 0) std::memmove(store.get(), store.get() + keep, kept);
        windowOffset += static_cast<int64_t>(keep);
        pos -= keep;
        if (kept + kBlockSize / 2 > capacity) {
            // A line longer than half a block: the buffer grows.
            const size_t grown = std::max(capacity * 2, kBlockSize);
            auto bigger = std::make_unique<char[]>(grown);
            if (kept > 0) std::memcpy(bigger.get(), store.get(), kept);
            store = std::move(bigger);
            capacity = grown;
        }
        size_t got = 0;
        try {
            got = file->readInto(readOffset, store.get() + kept, capacity - kept);
        } catch (const RunTimeError& e) {
            throw RequestFileError(RequestFileError::Step::Read, "reading " + path, e.number,
                                   e.systemError);
        }
        window = std::string_view(store.get(), kept + got);
        lineEndsKnown = false;
        readOffset += static_cast<int64_t>(got);
        if (got == 0) eof = true;
        return got > 0;
    }

    // The first line end in the window from `from` on, or nullptr: as
    // memchr, but 64 bytes are looked at in one go and a line's end is
    // most often among those its predecessor's search looked at.
    const char* lineEndFrom(size_t from) {
        const size_t size = window.size();
        if (!lineEndsKnown || from < lineEndsAt || from >= lineEndsAt + 64) {
            if (from + 64 > size) return findLineEnd(from);
            lineEndsAt = from;
            lineEndBits = lineEndsIn(window.data() + from);
            lineEndsKnown = true;
        }
        for (;;) {
            const uint64_t ahead = lineEndBits & (~0ull << (from - lineEndsAt));
            if (ahead != 0) return window.data() + lineEndsAt + static_cast<size_t>(__builtin_ctzll(ahead));
            from = lineEndsAt + 64;
            if (from + 64 > size) {
                lineEndsKnown = false;
                return findLineEnd(from);
            }
            lineEndsAt = from;
            lineEndBits = lineEndsIn(window.data() + from);
        }
    }

    const char* findLineEnd(size_t from) const {
        if (from >= window.size()) return nullptr;
        return static_cast<const char*>(std::memchr(window.data() + from, '\n', window.size() - from));
    }

    // The next line, keeping the window from file offset `keep` on; false
    // at the end.
    bool nextLine(Line& line, int64_t keep) {
        for (;;) {
            const size_t size = window.size();
            const char* lf = lineEndFrom(pos);
            if (lf == nullptr && file && !eof) {
                fill(static_cast<size_t>(keep - windowOffset));
                continue;
            }
            if (lf == nullptr && pos >= size) return false;
            size_t end = size;
            size_t textEnd = size;
            if (lf != nullptr) {
                textEnd = static_cast<size_t>(lf - window.data());
                end = textEnd + 1;
            }
            line.crlf = false;
            if (textEnd > pos && window[textEnd - 1] == '\r') {
                --textEnd;
                line.crlf = lf != nullptr;
            }
            line.start = windowOffset + static_cast<int64_t>(pos);
            line.textEnd = windowOffset + static_cast<int64_t>(textEnd);
            line.end = windowOffset + static_cast<int64_t>(end);
            pos = end;
            ++lineNumber;
            if (lf != nullptr && !line.crlf && !seenLf) {
                seenLf = true;
                note(RequestOddity::LfLineEnd, lineNumber);
            }
            if (lf == nullptr) note(RequestOddity::NoFinalLineEnd, lineNumber);
            return true;
        }
    }

    int64_t nextOffset() const { return windowOffset + static_cast<int64_t>(pos); }

    std::string_view text(const Line& line) const {
        return window.substr(static_cast<size_t>(line.start - windowOffset),
                             static_cast<size_t>(line.textEnd - line.start));
    }

    // How far from pos whole entries run that cannot be `tag`'s (no line
    // holds it), end in CR LF and hold no end marker, within what the
    // window holds, and how many they are; none when not even one does.
    struct PassedOver {
        size_t length = 0;
        int64_t entries = 0;
    };
    PassedOver entriesPassedOver(std::string_view tag) const {
        const char* text = window.data();
        const size_t size = window.size();
        if (pos == 0 || pos >= size || text[pos] == '\n') return {};
        const void* lastLf = memrchr(text + pos, '\n', size - pos);
        if (lastLf == nullptr) return {};
        size_t stop = static_cast<size_t>(static_cast<const char*>(lastLf) - text) + 1;
        const std::string_view rest(text + pos, stop - pos);
        if (rest.starts_with("[END")) return {};
        if (guessing && maySysopStart(rest.data(), rest.size())) return {};
        size_t lineEnds = 0;
        const size_t end = stopForOwner(text, pos, stop, tag, guessing, lineEnds);
        const auto count = static_cast<int64_t>(lineEnds / 2);
        if (count == 0) return {};
        // Just past the line end that closes the last whole entry.
        size_t past = end;
        for (size_t skip = lineEnds - 2 * static_cast<size_t>(count) + 1; skip > 0; --skip) {
            past = static_cast<size_t>(
                static_cast<const char*>(memrchr(text + pos, '\n', past - pos)) - text);
        }
        return {past + 1 - pos, count};
    }

    // Back to the first line, after a byte-order mark.
    void restart() {
        pos = 0;
        lineEndsKnown = false;
        lineNumber = 0;
        seenLf = false;
        odd.clear();
        if (file) {
            window = {};
            windowOffset = 0;
            readOffset = 0;
            eof = false;
            while (!eof && window.size() < requestfile::kByteOrderMark.size()) fill(0);
        }
        byteOrderMark = window.substr(0, requestfile::kByteOrderMark.size()) ==
                        requestfile::kByteOrderMark;
        if (byteOrderMark) pos = requestfile::kByteOrderMark.size();
    }

    // Whether a sysop section start stands anywhere in the file: the lines
    // the owner scan passes over cannot be one, the rest are looked at.
    bool findSysopStart() {
        restart();
        Line line;
        while (nextLine(line, nextOffset())) {
            if (readsAsSysopStart(text(line))) return true;
            passLinesThatCannotStart();
        }
        return false;
    }

    // Moves pos, just past a line end, over the whole lines from there that
    // the owner scan passes over while watching for a sysop section start.
    // The scan begins at that line end, so that it sees the line after it;
    // the owner it is given is two zero bytes, a stop for which is only an
    // early one.
    void passLinesThatCannotStart() {
        if (pos < 2 || pos >= window.size() || window[pos - 1] != '\n') return;
        const char* bytes = window.data();
        const void* lastLf = memrchr(bytes + pos, '\n', window.size() - pos);
        if (lastLf == nullptr) return;
        const size_t stop = static_cast<size_t>(static_cast<const char*>(lastLf) - bytes) + 1;
        const size_t from = pos - 1;
        size_t lineEnds = 0;
        const size_t at = stopForOwner(bytes, from, stop, std::string_view("\0\0", 2), true, lineEnds);
        if (at == stop) {
            pos = stop;
            return;
        }
        // From the start of the line the scan stopped in.
        const void* before = memrchr(bytes + from, '\n', at - from);
        if (before != nullptr) pos = static_cast<size_t>(static_cast<const char*>(before) - bytes) + 1;
    }

    // Whether a sysop section start stands anywhere from pos to the end of
    // the file. The bytes past the window are read into a buffer of their
    // own, so the window and what the next record reads stay as they are.
    bool sysopStartAhead() {
        SysopStartWatch watch;
        if (watch.feed(window.substr(pos))) return true;
        if (file && !eof) {
            auto block = std::make_unique<char[]>(kBlockSize);
            for (int64_t at = readOffset;;) {
                size_t got = 0;
                try {
                    got = file->readInto(at, block.get(), kBlockSize);
                } catch (const RunTimeError& e) {
                    throw RequestFileError(RequestFileError::Step::Read, "reading " + path,
                                           e.number, e.systemError);
                }
                if (got == 0) break;
                if (watch.feed(std::string_view(block.get(), got))) return true;
                at += static_cast<int64_t>(got);
            }
        }
        return watch.end();
    }

    // Whether a sysop section start stands among the whole lines the
    // window holds from pos on, and whether those lines are the whole file.
    bool windowHasSysopStart(bool& wholeFile) const {
        std::string_view rest = window.substr(pos);
        wholeFile = eof;
        while (!rest.empty()) {
            const size_t lf = rest.find('\n');
            if (lf == std::string_view::npos && !eof) {
                wholeFile = false;
                return false;
            }
            std::string_view line = rest.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (readsAsSysopStart(line)) return true;
            rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        }
        return false;
    }

    void begin() {
        if (!known && search == SysopSearch::OnTheWay) {
            restart();
            bool wholeFile = false;
            sysopSection = windowHasSysopStart(wholeFile);
            known = sysopSection || wholeFile;
            guessing = !known;
        } else {
            if (!known) sysopSection = findSysopStart();
            known = true;
            guessing = false;
            restart();
        }
        where = sysopSection ? Where::Notes : Where::Entries;
        if (byteOrderMark) note(RequestOddity::ByteOrderMark, 1);
    }

    // A line read while guessing: a sysop section start there means the
    // records handed out so far were notes.
    void watch(std::string_view line) {
        if (!guessing || !readsAsSysopStart(line)) return;
        metSysopStart();
    }

    [[noreturn]] void metSysopStart() {
        guessing = false;
        known = true;
        sysopSection = true;
        throw SysopSectionMet{};
    }

    // The end marker met while guessing: a pass may stop there, so what
    // follows it is looked through now for a sysop section start.
    void settleAtEndMarker() {
        if (!guessing) return;
        if (sysopStartAhead()) metSysopStart();
        guessing = false;
        known = true;
    }
};

RequestFileReader::RequestFileReader(std::string_view bytes, Checks checks)
    : state_(std::make_unique<State>()) {
    state_->checkText = checks == Checks::Text;
    state_->window = bytes;
    state_->eof = true;
    state_->begin();
}

RequestFileReader::RequestFileReader(FileSystem& files, const std::string& path, Checks checks,
                                     SysopSearch search)
    : state_(std::make_unique<State>()) {
    state_->checkText = checks == Checks::Text;
    state_->search = search;
    state_->path = path;
    try {
        state_->file = files.openRecords(path, false);
    } catch (const RunTimeError& e) {
        throw RequestFileError(RequestFileError::Step::Open, "opening " + path, e.number,
                               e.systemError);
    }
    state_->begin();
}

RequestFileReader::~RequestFileReader() = default;

bool RequestFileReader::hasSysopSection() const { return state_->sysopSection; }
bool RequestFileReader::hasByteOrderMark() const { return state_->byteOrderMark; }
const std::vector<RequestOddShape>& RequestFileReader::oddShapes() const { return state_->odd; }
void RequestFileReader::onRefill(std::function<void()> beforeRefill) {
    state_->beforeRefill = std::move(beforeRefill);
}

RecordFile* RequestFileReader::sourceFile() const { return state_->file.get(); }

void RequestFileReader::rewind() {
    State& s = *state_;
    s.entries = 0;
    s.sysopStartSeen = false;
    s.afterSeen = false;
    s.begin();
}

bool RequestFileReader::next(RequestRecord& record) {
    if (!readRecord(record)) return false;
    record.bytes = std::string_view(record.text.data(),
                                    static_cast<size_t>(record.endOffset - record.offset));
    return true;
}

bool RequestFileReader::nextFor(RequestRecord& record, std::string_view ownerTag) {
    State& s = *state_;
    if (s.where == State::Where::Entries && !ownerTag.empty()) {
        const auto [length, count] = s.entriesPassedOver(ownerTag);
        if (length > 0) {
            record = RequestRecord{};
            record.part = RequestPart::OtherEntries;
            record.line = s.lineNumber + 1;
            record.offset = s.nextOffset();
            record.endOffset = record.offset + static_cast<int64_t>(length);
            record.bytes = s.window.substr(s.pos, length);
            record.text = record.bytes.substr(0, 0);
            record.entry = s.entries + 1;
            record.entries = count;
            s.entries += count;
            s.lineNumber += 2 * count;
            s.pos += length;
            return true;
        }
    }
    return next(record);
}

namespace {

using ReaderState = RequestFileReader::State;

// The owner line's shape, as the oddities note it.
void noteOwnerShape(ReaderState& s, std::string_view text, int64_t ownerLine) {
    const std::string_view marker = requestfile::kEndMarker;
    const std::string_view trimmed = trimmedLine(text);
    // Told apart by the second character first: a name seldom starts with E.
    if (trimmed.size() >= marker.size() && (trimmed[1] == 'E' || trimmed[1] == 'e') &&
        sameUpper(trimmed.substr(0, marker.size()), marker)) {
        s.note(RequestOddity::LowerCaseEndMarker, ownerLine);
    }
    if (trimmed.size() < 2) {
        s.note(RequestOddity::ShortOwnerLine, ownerLine);
    } else if (trimmed.front() != '[' || trimmed.back() != ']') {
        s.note(RequestOddity::OwnerNotBracketed, ownerLine);
    }
    if (trimmed.size() != text.size()) s.note(RequestOddity::BlanksAroundOwner, ownerLine);
}

// The record of a line where an owner line stands: the end marker, or an
// entry with the request line after it.
bool readEntry(ReaderState& s, RequestRecord& record, const ReaderState::Line& line) {
    using Where = ReaderState::Where;
    using Line = ReaderState::Line;
    const std::string_view marker = requestfile::kEndMarker;
    if (record.text.starts_with("[END]")) {
        s.settleAtEndMarker();
        if (record.text != marker) s.note(RequestOddity::EndMarkerWithText, s.lineNumber);
        s.where = Where::After;
        record.part = RequestPart::EndMarker;
        return true;
    }
    const int64_t ownerLine = s.lineNumber;
    noteOwnerShape(s, record.text, ownerLine);
    const std::string_view trimmed = trimmedLine(record.text);
    const auto ownerAt = static_cast<size_t>(trimmed.data() - record.text.data());
    const size_t ownerSize = trimmed.size();

    // The request line; the owner line stays in the window meanwhile.
    record.part = RequestPart::Entry;
    record.entry = ++s.entries;
    Line request;
    record.hasRequest = s.nextLine(request, line.start);
    record.text = s.text(line);
    if (ownerSize >= 2) record.owner = record.text.substr(ownerAt + 1, ownerSize - 2);
    if (!record.hasRequest) {
        s.note(RequestOddity::OwnerWithoutRequest, ownerLine);
        return true;
    }
    record.request = s.text(request);
    s.watch(record.request);
    record.crlf = line.crlf && request.crlf;
    record.endOffset = request.end;
    if (s.checkText && (scan::hasControl(record.text) || scan::hasControl(record.request))) {
        s.note(RequestOddity::ControlCharacters, ownerLine);
    }
    return true;
}

}  // namespace

namespace {

// A record as it stands before the reader fills it in, field by field:
// the whole struct assigned at once compiles to a string store whose
// start-up costs more than the rest of a short line's reading.
void clearRecord(RequestRecord& record) {
    record.part = RequestPart::Note;
    record.entry = 0;
    record.entries = 0;
    record.owner = {};
    record.request = {};
    record.hasRequest = false;
    record.crlf = true;
    record.bytes = {};
}

}  // namespace

namespace {

// An entry as most of a list's are, read without the line-by-line steps:
// both its lines in the window and ended by CR LF, the owner line "[...]"
// with no second character that may begin an end marker and not of the
// sysop section start's length. False, with nothing read, for any other
// shape: the steps below read it and note what is odd about it.
bool readPlainEntry(ReaderState& s, RequestRecord& record) {
    const char* ownerEnd = s.lineEndFrom(s.pos);
    if (ownerEnd == nullptr) return false;
    const char* text = s.window.data();
    const size_t start = s.pos;
    // "[]" and its CR at the least.
    if (ownerEnd - (text + start) < 3) return false;
    const auto ownerSize = static_cast<size_t>(ownerEnd - text) - 1 - start;
    if (ownerSize == std::string_view(requestfile::kSysopStart).size() || ownerEnd[-1] != '\r' ||
        text[start] != '[' || ownerEnd[-2] != ']' || (text[start + 1] | 0x20) == 'e')
        return false;
    const auto requestStart = static_cast<size_t>(ownerEnd - text) + 1;
    // The byte before the request's line end is at least the owner's LF.
    const char* requestEnd = s.lineEndFrom(requestStart);
    if (requestEnd == nullptr || requestEnd[-1] != '\r') return false;
    const std::string_view owner(text + start, ownerSize);
    const std::string_view request(text + requestStart,
                                   static_cast<size_t>(requestEnd - text) - 1 - requestStart);
    if (s.guessing && readsAsSysopStart(request)) return false;

    record.part = RequestPart::Entry;
    record.line = s.lineNumber + 1;
    record.offset = s.windowOffset + static_cast<int64_t>(start);
    record.text = owner;
    record.entry = ++s.entries;
    record.entries = 0;
    record.owner = owner.substr(1, ownerSize - 2);
    record.request = request;
    record.hasRequest = true;
    record.crlf = true;
    s.pos = static_cast<size_t>(requestEnd - text) + 1;
    record.endOffset = s.windowOffset + static_cast<int64_t>(s.pos);
    s.lineNumber += 2;
    if (s.checkText && (scan::hasControl(owner) || scan::hasControl(request))) {
        s.note(RequestOddity::ControlCharacters, record.line);
    }
    return true;
}

}  // namespace

bool RequestFileReader::readRecord(RequestRecord& record) {
    using Where = State::Where;
    State& s = *state_;
    if (s.where == Where::Done) return false;
    if (s.where == Where::Entries && readPlainEntry(s, record)) return true;
    State::Line line;
    if (!s.nextLine(line, s.nextOffset())) {
        // Read to the end without meeting a sysop section start.
        s.known = true;
        s.guessing = false;
        if (s.where != Where::After) s.note(RequestOddity::MissingEndMarker, s.lineNumber + 1);
        s.where = Where::Done;
        return false;
    }
    clearRecord(record);
    record.line = s.lineNumber;
    record.text = s.text(line);
    s.watch(record.text);
    record.crlf = line.crlf;
    record.offset = line.start;
    record.endOffset = line.end;
    // Only a file with a sysop section has lines that may read as its start.
    const bool sysopLike =
        (s.where == Where::Notes || s.sysopStartSeen) && readsAsSysopStart(record.text);
    if (sysopLike && s.sysopStartSeen) s.note(RequestOddity::SecondSysopStart, s.lineNumber);

    switch (s.where) {
        case Where::Notes:
            if (!sysopLike) {
                record.part = RequestPart::Note;
                return true;
            }
            s.sysopStartSeen = true;
            s.where = Where::Sysop;
            record.part = RequestPart::SysopStart;
            return true;
        case Where::Sysop:
            if (record.text.empty() || record.text.front() != '[') {
                record.part = RequestPart::SysopLine;
                return true;
            }
            s.where = Where::Entries;
            break;
        case Where::Entries:
            break;
        case Where::After:
            if (!s.afterSeen) s.note(RequestOddity::TextAfterEnd, s.lineNumber);
            s.afterSeen = true;
            record.part = RequestPart::AfterEnd;
            return true;
        case Where::Done:
            return false;
    }

    return readEntry(s, record, line);
}

bool isOwnersEntry(const RequestRecord& entry, std::string_view ownerTag) {
    // An owner is cut from an owner line of two characters or more; an
    // empty one may also stand for a shorter line, which is nobody's.
    return entry.part == RequestPart::Entry && entry.owner.size() == ownerTag.size() &&
           entry.owner == ownerTag && (!ownerTag.empty() || trimmedLine(entry.text).size() >= 2);
}

}  // namespace wb
