#include "platform/confinement.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace wb {
namespace {

// Rights of later ABIs, for a build whose kernel headers are older than the
// kernel it runs on.
constexpr uint64_t kFsTruncate = 1ULL << 14;
constexpr uint64_t kNetBindTcp = 1ULL << 0;
constexpr uint64_t kNetConnectTcp = 1ULL << 1;

// Every right that changes the file system; none that only reads, runs or
// controls a device, so reading stays as it was.
uint64_t handledWrites(int abi) {
    uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                      LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                      LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= kFsTruncate;
    return rights;
}

// In a writable directory: new files, their writing, and renaming or
// removing them (a rewrite's temporary file put over the old one).
uint64_t directoryRights(int abi) {
    uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_REMOVE_FILE;
    if (abi >= 3) rights |= kFsTruncate;
    return rights;
}

uint64_t fileRights(int abi) {
    return LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? kFsTruncate : 0);
}

std::string refused(const char* feature, int error) {
    return std::string(feature) + " (" + std::strerror(error) + ")";
}

// Adds one rule per path that exists; a directory named as a file is
// passed over rather than given a directory's rights.
int allowPaths(ConfinementCalls& calls, int ruleset, const std::vector<std::string>& paths,
               bool directories, uint64_t rights) {
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | (directories ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        struct stat st {};
        const bool fits = ::fstat(fd, &st) == 0 && (directories || !S_ISDIR(st.st_mode));
        const int r = fits ? calls.landlockAllowBeneath(ruleset, fd, rights) : 0;
        ::close(fd);
        if (r < 0) return r;
    }
    return 0;
}

std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rules a request comes to: directories with every right of a
// writable one, files written in place, and directories in which files
// may only be made and written (where an appended file is still missing).
struct Rules {
    std::vector<std::string> directories;
    std::vector<std::string> files;
    std::vector<std::string> making;
};

// A missing appended file is made at its first line, so its directory may
// have files made in it (but none removed or renamed); one that is there
// is granted alone; a link or anything but a regular file gets nothing.
void addAppended(Rules& rules, const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) rules.files.push_back(path);
    } else if (errno == ENOENT) {
        rules.making.push_back(directoryOf(path));
    }
}

Rules rulesOf(const ConfinementRequest& request) {
    Rules rules{request.writableDirectories, request.writableFiles, {}};
    for (const std::string& path : request.replacedFiles) {
        rules.directories.push_back(directoryOf(path));
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            rules.directories.push_back(directoryOf(resolved));
            std::free(resolved);
        }
    }
    for (const std::string& path : request.appendedFiles) addAppended(rules, path);
    return rules;
}

// Writes only where asked; TCP connections and binds refused where the
// ABI has network rights. Empty when done, else what was refused.
std::string restrictWrites(ConfinementCalls& calls, const ConfinementRequest& asked) {
    const int abi = calls.landlockAbi();
    if (abi < 0) return refused("Landlock", -abi);
    const Rules rules = rulesOf(asked);
    const uint64_t net = abi >= 4 ? kNetBindTcp | kNetConnectTcp : 0;
    const int ruleset = calls.landlockRuleset(handledWrites(abi), net);
    if (ruleset < 0) return refused("Landlock", -ruleset);
    int r = allowPaths(calls, ruleset, rules.directories, true, directoryRights(abi));
    if (r == 0) r = allowPaths(calls, ruleset, rules.files, false, fileRights(abi));
    if (r == 0) {
        r = allowPaths(calls, ruleset, rules.making, true,
                       LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_WRITE_FILE);
    }
    if (r == 0) r = calls.landlockRestrictSelf(ruleset);
    ::close(ruleset);
    return r < 0 ? refused("Landlock", -r) : std::string();
}

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
constexpr uint32_t kArch = AUDIT_ARCH_ARM;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr uint32_t kArch = AUDIT_ARCH_RISCV64;
#else
constexpr uint32_t kArch = 0;
#endif

// The system calls refused: running a program, making a socket or a
// connection, and io_uring, which could do the last two behind the filter.
std::vector<uint32_t> refusedCalls() {
    std::vector<uint32_t> calls = {SYS_execve, SYS_socket, SYS_connect};
#ifdef SYS_execveat
    calls.push_back(SYS_execveat);
#endif
#ifdef SYS_socketcall
    calls.push_back(SYS_socketcall);
#endif
#ifdef SYS_io_uring_setup
    calls.push_back(SYS_io_uring_setup);
#endif
    return calls;
}

// The filter: a call of another architecture's table (or x32's) is
// refused whole, each refused call gets EPERM, everything else runs.
std::vector<sock_filter> filterProgram() {
    const uint32_t deny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, deny),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, deny));
#endif
    const std::vector<uint32_t> calls = refusedCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        // Past the remaining comparisons and the allow, to the refusal.
        const auto toDeny = static_cast<uint8_t>(calls.size() - i);
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], toDeny, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, deny));
    return program;
}

std::string refusePrograms(ConfinementCalls& calls) {
    if (kArch == 0) return refused("seccomp", ENOSYS);
    std::vector<sock_filter> instructions = filterProgram();
    const sock_fprog program{static_cast<unsigned short>(instructions.size()), instructions.data()};
    const int r = calls.seccompFilter(program);
    return r < 0 ? refused("seccomp", -r) : std::string();
}

int resultOf(long r) { return r < 0 ? -errno : static_cast<int>(r); }

class RealConfinementCalls final : public ConfinementCalls {
public:
    int landlockAbi() override {
        return resultOf(
            ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
    }
    int landlockRuleset(uint64_t fsRights, uint64_t netRights) override {
        // The structure as ABI 4 has it; the kernel is told only the part
        // its ABI knows.
        struct {
            uint64_t fs;
            uint64_t net;
        } attr{fsRights, netRights};
        const size_t size = netRights != 0 ? sizeof attr : sizeof attr.fs;
        return resultOf(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    }
    int landlockAllowBeneath(int ruleset, int pathFd, uint64_t fsRights) override {
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = fsRights;
        beneath.parent_fd = pathFd;
        return resultOf(
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0));
    }
    int landlockRestrictSelf(int ruleset) override {
        return resultOf(::syscall(SYS_landlock_restrict_self, ruleset, 0));
    }
    int noNewPrivileges() override { return resultOf(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)); }
    int seccompFilter(const sock_fprog& program) override {
        return resultOf(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program));
    }
};

}  // namespace

std::unique_ptr<ConfinementCalls> makeRealConfinementCalls() {
    return std::make_unique<RealConfinementCalls>();
}

std::vector<std::string> confineProcess(ConfinementCalls& calls,
                                        const ConfinementRequest& request) {
    std::vector<std::string> missing;
    // Both the others need it (Landlock and seccomp refuse an unprivileged
    // process without it), and it keeps a set-user-ID program from
    // giving back what they take.
    if (const int r = calls.noNewPrivileges(); r < 0) missing.push_back(refused("no_new_privs", -r));
    if (std::string writes = restrictWrites(calls, request); !writes.empty())
        missing.push_back(std::move(writes));
    if (std::string programs = refusePrograms(calls); !programs.empty())
        missing.push_back(std::move(programs));
    return missing;
}

}  // namespace wb
