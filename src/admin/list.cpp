// `list`: the numbered entries and the notice lines, as text or JSON.
#include <CLI/CLI.hpp>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

class ListCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("--owner", owner_, "Only this owner's entries (any letter case)");
        command.add_flag("--json", json_, "One JSON object (fields: file, version, notice, entries)");
    }

    int run(Admin& admin, const CLI::App&) override {
        const std::optional<std::string> owner = sysopText(owner_, "--owner");
        if (!owner) return 2;
        ListReader list(admin);
        // Numbers and the version always name the whole list, as remove
        // checks them.
        EntryFilter shown;
        if (!owner_.empty()) shown.ownerKey = ownerKey(*owner);
        Output out;
        if (json_) {
            writeListJson(list, out, shown);
        } else {
            writeListText(list, out, TextOut(), shown, !owner_.empty());
        }
        out.finish();
        return 0;
    }

private:
    std::string owner_;
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> makeListCommand() { return std::make_unique<ListCommand>(); }

}  // namespace wb::admin
