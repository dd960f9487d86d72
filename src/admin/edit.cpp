// `edit`: the sysop's editor on a copy of the list, then the copy put in
// place, provided no node changed the list meanwhile (decided in the
// replacement's own pass under the lock).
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

std::string errorOf(const RequestFileError& e) {
    return "error " + std::to_string(e.errorNumber()) + " (" + std::string(errorText(e.errorNumber())) + ")";
}

// Reads the file at path block by block, from `from` on, handing each block to `take`.
void eachBlock(FileSystem& files, const std::string& path, int64_t from,
               const std::function<void(std::string_view)>& take) {
    const std::unique_ptr<RecordFile> file = files.openRecords(path, false);
    const auto block = std::make_unique<char[]>(kBlock);
    for (int64_t at = from;;) {
        const size_t got = file->readInto(at, block.get(), kBlock);
        if (got == 0) return;
        take(std::string_view(block.get(), got));
        at += static_cast<int64_t>(got);
    }
}

// Copies the list to the sysop's copy; the list's fingerprint.
FileFingerprint copyList(Admin& admin, const std::string& list, const std::string& copy) {
    FileSystem& files = admin.platform().files;
    std::unique_ptr<TextWriter> writer;
    try {
        writer = files.openReplace(copy);
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot write " + copy + ": " + failureText(e));
    }
    FileFingerprint print;
    try {
        eachBlock(files, list, 0, [&](std::string_view bytes) {
            print.add(bytes);
            try {
                writer->write(bytes);
            } catch (const RunTimeError& e) {
                throw AdminFailure("cannot write " + copy + ": " + failureText(e));
            }
        });
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot read " + list + ": " + failureText(e), 2);
    }
    try {
        writer->commit();
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot write " + copy + ": " + failureText(e));
    }
    return print;
}

// Runs the sysop's editor (VISUAL, EDITOR or vi) on the file at path and
// waits for it.
void runEditor(Admin& admin, const std::string& path) {
    const Environment& env = admin.platform().env;
    std::string editor = env.get("VISUAL").value_or("");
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw AdminFailure("the editor (" + editor + ") did not end well; the list is unchanged and "
                           "your copy is kept at " + path);
    }
}

// The edited copy as the list is written: with CR LF, as the door writes
// the list, whatever the editor saved; a byte-order mark stays as it is.
void writeEdited(FileSystem& files, const std::string& copy, bool byteOrderMark, TextWriter& out) {
    std::string line;
    std::string gathered;
    auto put = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        gathered += line;
        gathered += "\r\n";
        line.clear();
        if (gathered.size() >= kBlock) {
            out.write(gathered);
            gathered.clear();
        }
    };
    if (byteOrderMark) gathered = requestfile::kByteOrderMark;
    const auto from = static_cast<int64_t>(byteOrderMark ? requestfile::kByteOrderMark.size() : 0);
    eachBlock(files, copy, from, [&](std::string_view bytes) {
        for (size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
            line.append(bytes.substr(0, end));
            put();
            bytes.remove_prefix(end + 1);
        }
        line.append(bytes);
    });
    if (!line.empty()) put();
    if (!gathered.empty()) out.write(gathered);
}

class EditCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_flag("--force", force_, "Put the copy in place even when check finds problems");
    }

    // The editor is the sysop's own program, with every right of the
    // sysop's: the tool confines itself once it has ended.
    void confine(Admin&) override {}

    int run(Admin& admin, const CLI::App&) override {
        FileSystem& files = admin.platform().files;
        const std::string list = listPath(admin);
        // The copy beside the list, under a name no other run takes.
        std::string copy = admin.doorDir() + "/WishBrd.edit.XXXXXX";
        const int fd = mkstemp(copy.data());
        if (fd < 0) throw AdminFailure("cannot make a copy in " + admin.doorDir() + ": " + std::strerror(errno));
        close(fd);
        const FileFingerprint original = copyList(admin, list, copy);
        runEditor(admin, copy);
        admin.confine();

        FileFingerprint edited;
        try {
            edited = fingerprintOf(files, copy);
        } catch (const RequestFileError& e) {
            throw AdminFailure("cannot read your copy " + copy + ": " + errorOf(e));
        }
        if (edited == original) {
            files.remove(copy);
            std::printf("no change\n");
            return 0;
        }
        const std::optional<bool> byteOrderMark = checkCopy(admin, copy);
        if (!byteOrderMark) {
            return refuse("your copy has problems (edit again, or use edit --force); the list is "
                          "unchanged and your copy is kept at " + copy);
        }
        RewriteOutcome outcome{};
        try {
            outcome = replaceRequestFile(placeOf(admin), original, [&](TextWriter& out) {
                writeEdited(files, copy, *byteOrderMark, out);
            });
        } catch (const RequestFileError& e) {
            rewriteFailed(e);
        }
        if (outcome == RewriteOutcome::Changed) {
            return refuse("a node changed the list while you edited it: the list keeps the "
                          "node's change and your copy is kept at " + copy);
        }
        files.remove(copy);
        std::printf("list replaced by your edit\n");
        admin.logChange("edited", "the list by hand");
        return 0;
    }

private:
    // Whether the copy begins with a byte-order mark; nothing when it has
    // problems and is not forced (they are on standard error).
    std::optional<bool> checkCopy(Admin& admin, const std::string& copy) {
        ListReader changed(admin, copy, RequestFileReader::Checks::Shape);
        std::vector<Problem> problems;
        checkList(changed, [&](const Problem& p) { problems.push_back(p); });
        if (!problems.empty() && !force_) {
            const TextOut text;
            for (const Problem& p : problems) {
                std::fprintf(stderr, "%s:%lld: %s\n", copy.c_str(), static_cast<long long>(p.line),
                             text(p.what).c_str());
            }
            return std::nullopt;
        }
        return changed.reader().hasByteOrderMark();
    }

    bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> makeEditCommand() { return std::make_unique<EditCommand>(); }

}  // namespace wb::admin
