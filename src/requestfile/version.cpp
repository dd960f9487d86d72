// The list's version: what ties an entry number the sysop saw to the entry
// it named.
#include <cstdio>
#include <string>

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"

namespace wb {

// FNV-1a over each entry's owner and request, each closed by a line feed.
void ListVersion::add(std::string_view owner, std::string_view request) {
    auto add = [&](std::string_view text) {
        for (char c : text) {
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= 1099511628211ull;
        }
        hash_ ^= 0x0A;
        hash_ *= 1099511628211ull;
    };
    add(owner);
    add(request);
    ++entries_;
}

std::string ListVersion::text() const {
    char text[48];
    std::snprintf(text, sizeof text, "%lld-%08x", static_cast<long long>(entries_),
                  static_cast<unsigned>((hash_ >> 32) ^ (hash_ & 0xFFFFFFFFu)));
    return text;
}

std::string_view shownOwner(const RequestRecord& entry) {
    const std::string_view trimmed = rewrite::blanksTrimmed(entry.text);
    return trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
}

}  // namespace wb
