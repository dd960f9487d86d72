// `edit`: the sysop's editor on a copy of the list in the sysop's character
// set, then the copy, back in code page 437, put in place provided no node
// changed the list meanwhile (decided in the replacement's own pass under
// the lock).
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// The blocks the list and the copy are read in.
constexpr size_t kBlock = 128 * 1024;
// Where a copy the tool could not put in place is kept, in the door's
// directory: the last one only.
constexpr const char* kKeptCopy = "WishBrd.edit";

constexpr std::string_view kMark = requestfile::kByteOrderMark;

std::string errorOf(const RequestFileError& e) {
    return errorWords(e.errorNumber(), e.systemError());
}

// Reads the file at path block by block, handing each block to `take`.
void eachBlock(FileSystem& files, const std::string& path,
               const std::function<void(std::string_view)>& take) {
    const std::unique_ptr<RecordFile> file = files.openRecords(path, false);
    const auto block = std::make_unique<char[]>(kBlock);
    for (int64_t at = 0;;) {
        const size_t got = file->readInto(at, block.get(), kBlock);
        if (got == 0) return;
        take(std::string_view(block.get(), got));
        at += static_cast<int64_t>(got);
    }
}

// A file written in one step, with the tool's message when a step fails.
class CopyWriter {
public:
    CopyWriter(FileSystem& files, std::string path) : path_(std::move(path)) {
        step([&] { writer_ = files.openReplace(path_); });
    }
    void operator()(std::string_view bytes) {
        step([&] { writer_->write(bytes); });
    }
    void commit() {
        step([&] { writer_->commit(); });
    }

private:
    template <typename Step>
    void step(Step&& s) {
        try {
            s();
        } catch (const RunTimeError& e) {
            throw AdminFailure("cannot write " + path_ + ": " + failureText(e));
        }
    }
    std::string path_;
    std::unique_ptr<TextWriter> writer_;
};

// The list as the editor gets it: code page 437 as it is, or in UTF-8
// every code of the upper half as the glyph the PC shows (control codes
// and ASCII stay as they are, and a byte-order mark stays one).
struct ListCopy {
    FileFingerprint list;  // the list's bytes
    FileFingerprint copy;  // the copy's bytes
    bool byteOrderMark = false;
};
ListCopy copyList(Admin& admin, const std::string& list, const std::string& copy, bool utf8) {
    FileSystem& files = admin.platform().files;
    CopyWriter out(files, copy);
    ListCopy made;
    std::string converted;
    try {
        eachBlock(files, list, [&](std::string_view bytes) {
            std::string_view rest = bytes;
            if (made.list.size == 0 && rest.starts_with(kMark)) {
                made.byteOrderMark = true;
                converted += kMark;
                rest.remove_prefix(kMark.size());
            }
            made.list.add(bytes);
            for (char c : rest) {
                if (!utf8 || static_cast<unsigned char>(c) < 0x80) {
                    converted += c;
                } else {
                    appendUtf8(converted, LocalConsole::glyph(static_cast<unsigned char>(c)));
                }
            }
            made.copy.add(converted);
            out(converted);
            converted.clear();
        });
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot read " + list + ": " + failureText(e), 2);
    }
    out.commit();
    return made;
}

// Runs the sysop's editor (VISUAL, EDITOR or vi) on the file at path and
// waits for it; whether it ended well.
bool runEditor(Admin& admin, const std::string& path, std::string& editor) {
    const Environment& env = admin.platform().env;
    editor = env.get("VISUAL").value_or("");
    if (editor.empty()) editor = env.get("EDITOR").value_or("");
    if (editor.empty()) editor = "vi";
    // The editor's setting may carry its own options, as a shell reads it.
    const pid_t pid = fork();
    if (pid < 0) throw AdminFailure(std::string("cannot start the editor: ") + std::strerror(errno));
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", (editor + " \"$1\"").c_str(), "sh", path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A character of the edited copy that the list cannot hold.
struct Refused {
    int64_t line;
    std::string why;
};

// The edited copy as the list is written: each line back in code page 437
// (from UTF-8 when the copy was made so) and ended by CR LF, as the door
// writes the list, whatever the editor saved; one byte-order mark when
// `byteOrderMark` says so, however many the editor left.
std::vector<Refused> convertBack(FileSystem& files, const std::string& copy, bool utf8,
                                 std::optional<bool> byteOrderMark, const std::string& into) {
    CopyWriter out(files, into);
    std::vector<Refused> refused;
    std::string line;
    std::string gathered;
    int64_t number = 0;
    bool atStart = true;
    bool markSeen = false;
    auto put = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++number;
        const TypedText text = utf8 ? typedToCp437(line, true) : TypedText{line, {}, false};
        if (text.notUtf8) refused.push_back({number, "not UTF-8, which the copy was written in"});
        if (!text.missing.empty()) refused.push_back({number, noCodeReason(text.missing)});
        gathered += text.cp437;
        gathered += "\r\n";
        line.clear();
        if (gathered.size() >= kBlock) {
            out(gathered);
            gathered.clear();
        }
    };
    eachBlock(files, copy, [&](std::string_view bytes) {
        if (atStart) {
            line.append(bytes);
            while (std::string_view(line).starts_with(kMark)) {
                markSeen = true;
                line.erase(0, kMark.size());
            }
            if (line.size() < kMark.size() && kMark.starts_with(line)) return;
            atStart = false;
            bytes = {};
        }
        for (size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
            line.append(bytes.substr(0, end));
            put();
            bytes.remove_prefix(end + 1);
        }
        line.append(bytes);
        // Lines held over from the start are split here.
        for (size_t end; (end = line.find('\n')) != std::string::npos;) {
            std::string rest = line.substr(end + 1);
            line.resize(end);
            put();
            line = std::move(rest);
        }
    });
    if (!line.empty()) put();
    if (byteOrderMark.value_or(markSeen)) out(kMark);
    out(gathered);
    out.commit();
    return refused;
}

}  // namespace

namespace {

class EditCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_flag("--force", force_, "Put the copy in place even when check finds problems");
        command.add_flag("--raw", raw_,
                         "Hand the editor the list's own code page 437 (default: UTF-8 where the "
                         "locale is)");
        declareDryRun(command, dryRun_);
    }

    // The editor is the sysop's own program, with every right of the
    // sysop's: the tool confines itself once it has ended.
    void confine(Admin&) override {}

    int run(Admin& admin, const CLI::App&) override;

private:
    // Keeps the copy under the one name the tool gives a kept copy; that name.
    std::string keep(Admin& admin, const std::string& copy) {
        const std::string kept = admin.doorDir() + "/" + kKeptCopy;
        try {
            admin.platform().files.rename(copy, kept);
        } catch (const RunTimeError& e) {
            warn("cannot name your copy " + kept + ": " + failureText(e));
            return copy;
        }
        return kept;
    }
    int refuseKeeping(Admin& admin, const std::string& copy, const std::string& why) {
        return refuse(why + "; the list is unchanged and your copy is kept at " + keep(admin, copy));
    }
    // Whether the converted copy may go in place: its problems, unless
    // forced, are on standard error under the kept copy's name.
    bool checked(Admin& admin, const std::string& converted, const std::string& shownAs);
    int putInPlace(Admin& admin, const std::string& copy, const std::string& converted,
                   const FileFingerprint& original);

    bool force_ = false;
    bool raw_ = false;
    bool dryRun_ = false;
};

bool EditCommand::checked(Admin& admin, const std::string& converted, const std::string& shownAs) {
    ListReader changed(admin, converted, RequestFileReader::Checks::Shape);
    std::vector<Problem> problems;
    checkList(changed, [&](const Problem& p) {
        if (!p.note) problems.push_back(p);
    });
    if (problems.empty() || force_) return true;
    const TextOut text;
    for (const Problem& p : problems) {
        const std::string where = p.line == 0 ? "" : ":" + std::to_string(p.line);
        std::fprintf(stderr, "%s%s: %s\n", shownAs.c_str(), where.c_str(), text(p.what).c_str());
    }
    return false;
}

int EditCommand::run(Admin& admin, const CLI::App&) {
    FileSystem& files = admin.platform().files;
    const std::string list = listPath(admin);
    const bool utf8 = !raw_ && TextOut().utf8();
    // The copies beside the list, under names no other run takes.
    std::string copy = admin.doorDir() + "/WishBrd.edit.XXXXXX";
    std::string converted = copy;
    for (std::string* name : {&copy, &converted}) {
        const int fd = mkstemp(name->data());
        if (fd < 0) throw AdminFailure("cannot make a copy in " + admin.doorDir() + ": " + std::strerror(errno));
        close(fd);
    }
    struct Cleanup {
        FileSystem& files;
        const std::string& path;
        ~Cleanup() {
            try {
                if (files.exists(path)) files.remove(path);
            } catch (const RunTimeError&) {
            }
        }
    } cleanup{files, converted};
    const ListCopy made = copyList(admin, list, copy, utf8);
    std::string editor;
    const bool ended = runEditor(admin, copy, editor);
    admin.confine();
    if (!ended) return refuseKeeping(admin, copy, "the editor (" + editor + ") did not end well");
    FileFingerprint edited;
    try {
        edited = fingerprintOf(files, copy);
    } catch (const RequestFileError& e) {
        throw AdminFailure("cannot read your copy " + copy + ": " + errorOf(e));
    }
    if (edited == made.copy) {
        files.remove(copy);
        std::printf("no change\n");
        return 0;
    }
    // In UTF-8 the mark says nothing of the list: it keeps the one it had.
    const std::vector<Refused> refused =
        convertBack(files, copy, utf8, utf8 ? std::optional<bool>(made.byteOrderMark) : std::nullopt,
                    converted);
    const std::string kept = admin.doorDir() + "/" + kKeptCopy;
    for (const Refused& r : refused) {
        std::fprintf(stderr, "%s:%lld: %s\n", kept.c_str(), static_cast<long long>(r.line), r.why.c_str());
    }
    if (!refused.empty()) {
        return refuseKeeping(admin, copy, "your copy holds characters the list cannot (see above)");
    }
    if (!checked(admin, converted, kept)) {
        return refuseKeeping(admin, copy, "your copy has problems (edit again, or use edit --force)");
    }
    return putInPlace(admin, copy, converted, made.list);
}

int EditCommand::putInPlace(Admin& admin, const std::string& copy, const std::string& converted,
                            const FileFingerprint& original) {
    FileSystem& files = admin.platform().files;
    RewriteOutcome outcome{};
    try {
        outcome = replaceRequestFile(placeOf(admin, dryRun_), original, [&](TextWriter& out) {
            eachBlock(files, converted, [&](std::string_view bytes) { out.write(bytes); });
        });
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
    if (outcome == RewriteOutcome::Changed) {
        return refuseKeeping(admin, copy, "a node changed the list while you edited it: the list "
                                          "keeps the node's change");
    }
    if (dryRun_) {
        std::printf("would replace the list with your edit; your copy is kept at %s\n",
                    keep(admin, copy).c_str());
        return 0;
    }
    files.remove(copy);
    admin.logChange("edited", "the list by hand");
    std::printf("list replaced by your edit\n");
    return 0;
}

}  // namespace

std::unique_ptr<Command> makeEditCommand() { return std::make_unique<EditCommand>(); }

}  // namespace wb::admin
