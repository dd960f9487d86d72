// What the fuzz targets share: the input as text, an input cut into the
// several files a reader takes, a node directory on the fake platform that
// no file step can leave, and the check that stops a run when a property
// does not hold.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace wb::fuzz {

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Between the files of one input.
inline constexpr std::string_view kSeparator = "\n=====\n";

// The first count pieces of text cut at each separator (the last piece
// keeps any further separators); pieces the text does not have are empty.
inline std::vector<std::string> piecesOf(std::string_view text, size_t count) {
    std::vector<std::string> pieces;
    while (pieces.size() + 1 < count) {
        const size_t cut = text.find(kSeparator);
        if (cut == std::string_view::npos) break;
        pieces.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut + kSeparator.size());
    }
    pieces.emplace_back(text);
    pieces.resize(count);
    return pieces;
}

// Stops the run (libFuzzer keeps the input) when a property does not hold.
inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

// A node directory with a remote caller's link. Paths come from the input
// (drop-file paths, PCBOARD.DAT's user file): every file step outside the
// directory is refused as a denied access, so no input can make a run read
// a device or change a file elsewhere.
struct Node {
    test::FakePlatform fp;
    test::FakeLink link{fp.clock};

    Node() {
        fp.files->setFaultHook([inside = fp.dir() + "/"](FileOp, const std::string& path) {
            const bool here = path.find('/') == std::string::npos ||
                              (path.starts_with(inside) && path.find("/..") == std::string::npos);
            return here ? 0 : EACCES;
        });
    }
    Platform& platform() { return fp.platform(); }
};

}  // namespace wb::fuzz
