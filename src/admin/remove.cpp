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

std::string entryText(const RemovedEntry& e) { return "[" + e.owner + "] " + e.request; }

void reportRemoved(Admin& admin, const std::vector<RemovedEntry>& removed) {
    const TextOut text;
    Output out;
    for (const RemovedEntry& e : removed) {
        out("removed " + std::to_string(e.number) + ": " + text(entryText(e)) + "\n");
    }
    out.finish();
    for (const RemovedEntry& e : removed) admin.logChange("removed", entryText(e));
}

template <typename Rewrite>
SysopRemoval rewritten(Rewrite&& rewrite) {
    try {
        return rewrite();
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
}

class RemoveCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("numbers", numbers_, "Entry numbers as list printed them");
        command.add_option("--expect", expected_, "The version list printed with those numbers")
            ->option_text("VERSION");
        command.add_option("--owner", owner_, "Remove every entry of this owner");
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
        listPath(admin);
        const std::string key = ownerKey(owner_);
        const SysopRemoval done = rewritten([&] {
            return removeChosenEntries(placeOf(admin), [&](const RequestRecord& entry) {
                return upperCase(trimBlanks(shownOwner(entry))) == key;
            });
        });
        if (done.removed.empty()) {
            return refuse("no entries of " + owner_ + " on the list; nothing removed");
        }
        reportRemoved(admin, done.removed);
        return 0;
    }

    int removeNumbered(Admin& admin) {
        if (expected_.empty()) {
            return refuse("a number names an entry only in the list you saw: give the version "
                          "list printed with it (remove --expect VERSION N...)",
                          2);
        }
        const std::optional<int64_t> count = entriesInVersion(expected_);
        if (!count) {
            return refuse("\"" + expected_ + "\" is not a version as list prints it (12-5f3a9c1e)", 2);
        }
        const std::set<int64_t> numbers(numbers_.begin(), numbers_.end());
        for (int64_t n : numbers) {
            if (n < 1 || n > *count) {
                return refuse("there is no entry " + std::to_string(n) + " in version " + expected_ +
                              " of the list (entries 1 to " + std::to_string(*count) + ")");
            }
        }
        listPath(admin);
        // The first `count` entries must still be those the sysop saw;
        // entries added after them change no number.
        const SysopRemoval done = rewritten(
            [&] { return removeNumberedEntries(placeOf(admin), numbers, expected_, *count); });
        if (done.outcome != RewriteOutcome::Written) {
            return refuse("the list changed since list showed version " + expected_ + " (it is " +
                          done.version +
                          " now): the numbers may name other entries, so nothing was removed; "
                          "run list again");
        }
        reportRemoved(admin, done.removed);
        return 0;
    }

    std::vector<int64_t> numbers_;
    std::string expected_;
    std::string owner_;
};

}  // namespace

std::unique_ptr<Command> makeRemoveCommand() { return std::make_unique<RemoveCommand>(); }

}  // namespace wb::admin
