// `remove`: entries by the numbers list printed, under the version it
// printed with them, or every entry of an owner; each decided in the
// rewrite's own pass under the lock.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Tells the sysop which entries went, from what the rewrite's pass returned and not from a second
// read of the list. Both ways of removing come here once the rewrite is over, a dry run too: it
// changes the wording and keeps the log untouched. Log and report build their text with the same
// entryText, but only the report goes through TextOut for the terminal.
void reportRemoved(Admin& admin, const std::vector<RemovedEntry>& removed, bool dryRun) {
    // The log first: a reader of the report that goes away ends the program.
    if (!dryRun) {
        for (const RemovedEntry& e : removed) admin.logChange("removed", entryText(e.owner, e.request));
    }
    const TextOut text;
    Output out;
    for (const RemovedEntry& e : removed) {
        out(std::string(dryRun ? "would remove " : "removed ") + std::to_string(e.number) + ": " +
            text(entryText(e.owner, e.request)) + "\n");
    }
    out.finish();
}

// A RequestFileError goes to rewriteFailed, which throws an AdminFailure in its place; that is why
// no return follows the catch. Callers see only a finished SysopRemoval.
template <typename Rewrite>
SysopRemoval rewritten(Rewrite&& rewrite) {
    try {
        return rewrite();
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
}

// Numbers depend on position, so they need the version they were printed with; an owner is matched
// by name during the pass and needs none.
class RemoveCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("numbers", numbers_, "Entry numbers as list printed them");
        command.add_option("--expect", expected_, "The version list printed with those numbers")
            ->option_text("VERSION");
        command.add_option("--owner", owner_, "Remove every entry of this owner");
        declareDryRun(command, dryRun_);
    }

    int run(Admin& admin, const CLI::App&) override {
        if (!owner_.empty() && !numbers_.empty()) {
            return refuse("remove takes entry numbers or --owner, not both", 2);
        }
        if (owner_.empty() && numbers_.empty()) return refuse("remove: nothing named to remove", 2);
        return owner_.empty() ? removeNumbered(admin) : removeOwners(admin);
    }

private:
    int removeOwners(Admin& admin) {
        const std::optional<std::string> owner = sysopText(owner_, "--owner");
        if (!owner) return 2;
        // Called for its check alone: it throws when the door has no list, so no rewrite is
        // started on a missing file.
        listPath(admin);
        // Folded once, outside the pass: "[Ann Lee]" and "ann lee" both give "ANN LEE". The
        // predicate below folds each entry's owner the same way, so the two sides must change
        // together.
        const std::string key = ownerKey(*owner);
        const SysopRemoval done = rewritten([&] {
            return removeChosenEntries(placeOf(admin, dryRun_), [&](const RequestRecord& entry) {
                return upperCase(trimBlanks(shownOwner(entry))) == key;
            });
        });
        if (done.removed.empty()) {
            return refuse("no entries of " + owner_ + " on the list; nothing removed");
        }
        reportRemoved(admin, done.removed, dryRun_);
        return 0;
    }

    int removeNumbered(Admin& admin) {
        // Comes before the numbers are looked at, since its entry count is their upper bound.
        const std::optional<ExpectedVersion> expected = expectedVersion(expected_, "remove");
        if (!expected) return 2;
        // The set drops repeats and sorts, so 3 1 3 asks for entries 1 and 3, and the refusal
        // below names the lowest number out of range.
        const std::set<int64_t> numbers(numbers_.begin(), numbers_.end());
        for (int64_t n : numbers) {
            // With version 12-5f3a9c12 the numbers 1 to 12 pass, while 0 or 13 refuses the whole
            // command, the good numbers included.
            if (n < 1 || n > expected->entries) {
                return refuse("there is no entry " + std::to_string(n) + " in version " +
                              expected->text + " of the list (entries 1 to " +
                              std::to_string(expected->entries) + ")");
            }
        }
        listPath(admin);
        // The first entries must still be those the sysop saw; entries
        // added after them change no number.
        const SysopRemoval done = rewritten([&] {
            return removeNumberedEntries(placeOf(admin, dryRun_), numbers, expected->text,
                                         expected->entries);
        });
        // Must come before the report: in this outcome nothing was removed, and done.version is
        // the version the list has now.
        if (done.outcome == RewriteOutcome::Changed) return staleVersion(*expected, done.version, "removed");
        reportRemoved(admin, done.removed, dryRun_);
        return 0;
    }

    // The parser writes these through the references bound in declare, so they hold the typed
    // values only once parsing is done, and the command must outlive its parser's use.
    std::vector<int64_t> numbers_;
    std::string expected_;
    std::string owner_;
    bool dryRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRemoveCommand() { return std::make_unique<RemoveCommand>(); }

}  // namespace wb::admin
