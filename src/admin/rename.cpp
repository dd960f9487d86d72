// `rename`: every entry of a caller who changed name put under the new
// name, decided in the rewrite's own pass under the lock.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Checks both names and the version before it touches the list, then lets one rewrite pick the
// entries by their folded owner and put the new owner line in place of the old.
class RenameCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        // Not marked required: when it is left out the string stays empty, and expectedVersion
        // refuses with its own explanation of what a version is for.
        command.add_option("--expect", expected_, "The version list printed")->option_text("VERSION");
        command.add_option("old", old_, "The name the entries are under now")->required();
        command.add_option("new", new_, "The caller's new name, as the BBS has it")->required();
        declareDryRun(command, dryRun_);
    }

    int run(Admin& admin, const CLI::App&) override {
        const std::optional<std::string> oldName = sysopText(old_, "the old name");
        const std::optional<std::string> newName = sysopText(new_, "the new name");
        if (!oldName || !newName) return 2;
        // The new name is written into an owner line of the list, where a line end would split the
        // line in two. The old name is only compared, so it is not tested.
        if (hasControlCharacter(*newName)) {
            return refuse("a name may not hold a control character (a tab, a line end)", 2);
        }
        const std::string key = ownerKey(*oldName);
        // Brackets come off first because the rewrite adds its own pair: a typed "[Ann]" must not
        // end up as "[[Ann]]". The checks below look at the tag, as that is what gets written.
        const std::string tag = ownerTagOf(withoutBrackets(*newName));
        if (trimBlanks(tag).empty()) return refuse("the new name names nobody", 2);
        // Both sides are folded, so a tag "Ann Lee" against the old name "ann lee" is refused: a
        // change of letter case alone is no rename here.
        if (upperCase(trimBlanks(tag)) == key) {
            return refuse("\"" + old_ + "\" and \"" + new_ + "\" are one owner; nothing to rename", 2);
        }
        const std::optional<ExpectedVersion> expected = expectedVersion(expected_, "rename");
        if (!expected) return 2;
        listPath(admin);
        // The result type is shared with remove; here its removed list holds the entries that were
        // renamed, with their old owner.
        SysopRemoval done;
        try {
            done = renameEntries(
                placeOf(admin, dryRun_),
                [&](const RequestRecord& entry) { return upperCase(trimBlanks(shownOwner(entry))) == key; },
                "[" + tag + "]", expected->text, expected->entries);
        } catch (const RequestFileError& e) {
            rewriteFailed(e);
        }
        // Tested before the empty list, so that a stale version is not reported as an owner
        // without entries.
        if (done.outcome == RewriteOutcome::Changed) return staleVersion(*expected, done.version, "renamed");
        if (done.removed.empty()) return refuse("no entries of " + old_ + " on the list; nothing renamed");
        report(admin, done.removed, tag);
        return 0;
    }

private:
    void report(Admin& admin, const std::vector<RemovedEntry>& renamed, const std::string& tag) {
        auto textOf = [&](const RemovedEntry& e) {
            // Gives "[Ann Lee] to [Ann Smith]: Blue Moon", or ends after the new name when the
            // entry has no request. The log and the report share this text.
            return "[" + e.owner + "] to [" + tag + "]" + (e.request.empty() ? "" : ": " + e.request);
        };
        // The log first: a reader of the report that goes away ends the program.
        if (!dryRun_) {
            for (const RemovedEntry& e : renamed) admin.logChange("renamed", textOf(e));
        }
        const TextOut text;
        Output out;
        for (const RemovedEntry& e : renamed) {
            out(std::string(dryRun_ ? "would rename " : "renamed ") + std::to_string(e.number) + ": " +
                text(textOf(e)) + "\n");
        }
        out.finish();
    }

    std::string expected_;
    std::string old_;
    std::string new_;
    bool dryRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRenameCommand() { return std::make_unique<RenameCommand>(); }

}  // namespace wb::admin
