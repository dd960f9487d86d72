// `fill`: entries taken off the list as `remove` takes them, by the numbers
// list printed under the version it printed, with a notice for each owner
// filed in the same rewrite under the lock; the owner is shown it at the
// next visit.
#include <CLI/CLI.hpp>
#include <set>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Why the note cannot stand on the caller's screen as typed, or empty; the
// note in code page 437 in `note`.
std::string noteProblem(const std::string& typed, std::string& note) {
    const TypedText converted = typedToCp437(typed);
    if (!converted.missing.empty()) return "the note: " + noCodeReason(converted.missing);
    note = converted.cp437;
    for (char c : note) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) return "the note holds a control character";
    }
    if (note.size() > kNoteWidth) {
        return "the note is " + std::to_string(note.size()) + " characters; at most " +
               std::to_string(kNoteWidth) + " fit on the caller's screen";
    }
    return {};
}

class FillCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("numbers", numbers_, "Entry numbers as list printed them");
        command.add_option("--expect", expected_, "The version list printed with those numbers")
            ->option_text("VERSION");
        command.add_option("--note", note_, "One line for the owners, shown with each notice")
            ->option_text("TEXT");
        declareDryRun(command, dryRun_);
    }

    int run(Admin& admin, const CLI::App&) override {
        if (numbers_.empty()) return refuse("fill: no entry named to fill", 2);
        const std::optional<ExpectedVersion> expected = expectedVersion(expected_, "fill");
        if (!expected) return 2;
        const std::optional<int64_t> count = expected->entries;
        std::string note;
        if (const std::string why = noteProblem(note_, note); !why.empty()) return refuse(why, 2);
        const std::set<int64_t> numbers(numbers_.begin(), numbers_.end());
        for (int64_t n : numbers) {
            if (n < 1 || n > *count) {
                return refuse("there is no entry " + std::to_string(n) + " in version " + expected->text +
                              " of the list (entries 1 to " + std::to_string(*count) + ")");
            }
        }
        listPath(admin);
        const SysopRemoval done = filled(admin, numbers, *expected, note);
        if (done.outcome != RewriteOutcome::Written) return staleVersion(*expected, done.version, "filled");
        report(admin, done.removed, note);
        return 0;
    }

private:
    SysopRemoval filled(Admin& admin, const std::set<int64_t>& numbers,
                        const ExpectedVersion& expected, const std::string& note) {
        try {
            return fillNumberedEntries(placeOf(admin, dryRun_), numbers, expected.text, expected.entries,
                                       admin.platform().clock.dateText(), note);
        } catch (const RequestFileError& e) {
            rewriteFailed(e);
        } catch (const std::invalid_argument& e) {
            throw AdminFailure(std::string(e.what()) + "; nothing was filled");
        }
    }

    void report(Admin& admin, const std::vector<RemovedEntry>& filled, const std::string& note) {
        // The log first: a reader of the report that goes away ends the program.
        for (const RemovedEntry& e : filled) {
            if (dryRun_) break;
            admin.logChange("filled", entryText(e.owner, e.request) + (note.empty() ? "" : " - " + note));
        }
        const TextOut text;
        Output out;
        for (const RemovedEntry& e : filled) {
            out((dryRun_ ? "would fill " : "filled ") + std::to_string(e.number) + ": " +
                text(entryText(e.owner, e.request)) + "\n");
        }
        out.finish();
    }

    std::vector<int64_t> numbers_;
    std::string expected_;
    std::string note_;
    bool dryRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeFillCommand() { return std::make_unique<FillCommand>(); }

}  // namespace wb::admin
