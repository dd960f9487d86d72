// The caller's rewrites made on bytes in memory, through the very walks the
// file's rewrites take, so that a test or a check compares one with the
// other.
#include <string>

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"

namespace wb {

namespace {

class BytesOut : public TextWriter {
public:
    void writeLine(std::string_view text) override {
        bytes.append(text);
        bytes.append("\r\n");
    }
    void write(std::string_view data) override { bytes.append(data); }
    void commit() override {}
    std::string bytes;
};

template <typename Walk>
std::string rewrittenBytes(std::string_view old, Walk&& walk) {
    RequestFileReader in(old);
    BytesOut out;
    rewrite::Copier copier(out);
    if (in.hasByteOrderMark()) copier.putBytes(requestfile::kByteOrderMark);
    const RewriteOutcome outcome = walk(in, copier);
    copier.flush();
    // As on the file: what a rewrite does not write stays as it was.
    if (outcome != RewriteOutcome::Written) return std::string(old);
    return out.bytes;
}

}  // namespace

std::string appendedBytes(std::string_view old, std::string_view ownerTag,
                          std::string_view request) {
    return rewrittenBytes(old, [&](RequestFileReader& in, rewrite::Copier& out) {
        return rewrite::appendWalk(in, out, ownerTag, request, 1e300).outcome;
    });
}

std::string withoutOwnersBytes(std::string_view old, std::string_view ownerTag) {
    return rewrittenBytes(old, [&](RequestFileReader& in, rewrite::Copier& out) {
        return rewrite::removeAllWalk(in, out, ownerTag).outcome;
    });
}

std::string withoutOneRequestBytes(std::string_view old, std::string_view ownerTag,
                                   std::string_view request, int sameTextBefore) {
    return rewrittenBytes(old, [&](RequestFileReader& in, rewrite::Copier& out) {
        return rewrite::removeOneWalk(in, out, ownerTag, request, sameTextBefore);
    });
}

}  // namespace wb
