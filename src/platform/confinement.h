// Confinement of the running process once a call has started: the kernel
// lets it write only where it writes (Landlock), gain no privilege
// (no_new_privs), run no program and make no new connection (a seccomp
// filter, and Landlock's network rights where the kernel has them).
// Reading stays as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sock_fprog;

namespace wb {

struct ConfinementRequest {
    // Directories in which files may be created, written, renamed over and
    // removed, with everything beneath them.
    std::vector<std::string> writableDirectories;
    // Files (or devices) that may be opened for writing in place.
    std::vector<std::string> writableFiles;
    // Files replaced in one step (a new version made beside and renamed
    // over): the directory each is in and, for a symbolic link, the
    // directory of the file it leads to.
    std::vector<std::string> replacedFiles;
    // Files appended to (never through a link): one that is there is
    // granted alone; for one still missing, its directory may have files
    // made and written in it, but none removed or renamed.
    std::vector<std::string> appendedFiles;
    // The sysop's shell stays available: a helper process made before the
    // confinement runs it, so the shell itself is not confined.
    bool keepShell = false;
};

// The kernel's side, one system call per step; each gives 0 (or a
// descriptor, or a version) and a negative errno when the kernel refuses.
// A test stands in a kernel that lacks any of them.
class ConfinementCalls {
public:
    virtual ~ConfinementCalls() = default;
    virtual int landlockAbi() = 0;
    // A ruleset handling these rights (net: 0 where the ABI has none).
    virtual int landlockRuleset(uint64_t fsRights, uint64_t netRights) = 0;
    virtual int landlockAllowBeneath(int ruleset, int pathFd, uint64_t fsRights) = 0;
    virtual int landlockRestrictSelf(int ruleset) = 0;
    virtual int noNewPrivileges() = 0;
    virtual int seccompFilter(const sock_fprog& program) = 0;
};

std::unique_ptr<ConfinementCalls> makeRealConfinementCalls();

// Confines this process as asked. Whatever the kernel lacks or refuses is
// left out and named in the result, one text per feature ("Landlock
// (Function not implemented)"); the process goes on either way. Paths that
// do not exist are passed over.
std::vector<std::string> confineProcess(ConfinementCalls& calls, const ConfinementRequest& request);

}  // namespace wb
