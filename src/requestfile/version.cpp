// The list's version: what ties an entry number the sysop saw to the entry
// it named.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"

namespace wb {

namespace {

// Odd constants with their bits well spread, so that no word of text
// multiplies to nothing but by a rare chance.
constexpr uint64_t kMixA = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMixB = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kMixC = 0x165667B19E3779F9ull;
constexpr uint64_t kMixD = 0x27D4EB2F165667C5ull;

// The full 128-bit product folded to 64 bits: every bit of either side
// reaches every bit of the result.
uint64_t fold(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

uint64_t load4(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// One step over 32 bytes: only the first half's product waits for the
// hash so far, the second's is worked out beside it.
uint64_t step(uint64_t hash, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return fold(a ^ hash ^ kMixA, b ^ kMixC) + fold(c ^ kMixB, d ^ kMixD) + hash;
}

// Takes one text into the hash, its length first: with the length, texts
// that only move bytes across the line between them still differ. The
// last 32 bytes or fewer are read in loads that overlap within the text,
// never past its end.
uint64_t withText(uint64_t hash, std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    hash += n * kMixB;
    for (; n > 32; p += 32, n -= 32) hash = step(hash, load8(p), load8(p + 8), load8(p + 16), load8(p + 24));
    uint64_t a = 0, b = 0, c = 0, d = 0;
    if (n > 16) {
        a = load8(p);
        b = load8(p + 8);
        c = load8(p + n - 16);
        d = load8(p + n - 8);
    } else if (n >= 8) {
        a = load8(p);
        b = load8(p + n - 8);
    } else if (n >= 4) {
        a = load4(p) << 32 | load4(p + n - 4);
    } else if (n > 0) {
        const auto byte = [p](size_t at) { return static_cast<uint64_t>(static_cast<unsigned char>(p[at])); };
        a = byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
    }
    return step(hash, a, b, c, d);
}

}  // namespace

// Each entry's owner and then its request, each with its length.
void ListVersion::add(std::string_view owner, std::string_view request) {
    hash_ = withText(withText(hash_, owner), request);
    ++entries_;
}

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Luhn's check over base 16: the sum of the digits, every second one from
// the right doubled (with its two base-16 digits added), is a multiple of
// 16 when the check digit is counted (doubled = false at the rightmost).
int luhnSum(std::string_view digits, bool doubled) {
    int sum = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '-') continue;
        int value = digitValue(digits[i]);
        if (doubled) {
            value *= 2;
            value = value / 16 + value % 16;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum;
}

}  // namespace

std::string ListVersion::text() const {
    char text[48];
    const auto folded = static_cast<unsigned>((hash_ >> 32) ^ (hash_ & 0xFFFFFFFFu));
    std::snprintf(text, sizeof text, "%lld-%07x", static_cast<long long>(entries_), folded >> 4);
    const int check = (16 - luhnSum(text, true) % 16) % 16;
    return std::string(text) + "0123456789abcdef"[check];
}

bool ListVersion::wellFormed(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos || text.size() - dash != 9) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == dash) continue;
        if (i < dash ? !(text[i] >= '0' && text[i] <= '9') : digitValue(text[i]) < 0) return false;
    }
    return luhnSum(text, false) % 16 == 0;
}

std::string_view shownOwner(const RequestRecord& entry) {
    // An owner line with no blank at either end is the reader's owner.
    const std::string_view text = entry.text;
    if (text.size() >= 2 && text.front() != ' ' && text.back() != ' ') {
        return text.substr(1, text.size() - 2);
    }
    const std::string_view trimmed = rewrite::blanksTrimmed(entry.text);
    return trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
}

}  // namespace wb

namespace wb {

namespace {

// The blocks a file's fingerprint is read in.
constexpr size_t kFingerprintBlock = 128 * 1024;

}  // namespace

void FileFingerprint::add(std::string_view bytes) {
    uint64_t h = hash;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    hash = h;
    size += static_cast<int64_t>(bytes.size());
}

FileFingerprint fingerprintOf(std::string_view bytes) {
    FileFingerprint print;
    print.add(bytes);
    return print;
}

FileFingerprint fingerprintOf(FileSystem& files, const std::string& path) {
    std::unique_ptr<RecordFile> file;
    try {
        file = files.openRecords(path, false);
    } catch (const RunTimeError& e) {
        throw RequestFileError(RequestFileError::Step::Open, "opening " + path, e.number, e.systemError);
    }
    FileFingerprint print;
    const auto block = std::make_unique<char[]>(kFingerprintBlock);
    for (;;) {
        size_t got = 0;
        try {
            got = file->readInto(print.size, block.get(), kFingerprintBlock);
        } catch (const RunTimeError& e) {
            throw RequestFileError(RequestFileError::Step::Read, "reading " + path, e.number,
                                   e.systemError);
        }
        if (got == 0) return print;
        print.add(std::string_view(block.get(), got));
    }
}

}  // namespace wb
