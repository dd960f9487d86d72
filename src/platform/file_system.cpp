#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"

namespace wb {

namespace {

[[noreturn]] void fail(int err) { throw RunTimeError(errorNumberForErrno(err), 0, err); }

std::string dirName(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Shared by the file objects: the fault hook and errno checks.
struct Faults {
    FaultHook hook;
    void check(FileOp op, const std::string& path) const {
        if (int err = errnoFor(op, path)) fail(err);
    }
    int errnoFor(FileOp op, const std::string& path) const { return hook ? hook(op, path) : 0; }
};

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename itself has happened; nothing more to do
    ::fsync(fd);
    ::close(fd);
}

// A file may be replaced only when it may be written: the door has write
// access to it, and its mode lets someone write it at all. The second test
// holds for a door running as root too, so a list a sysop froze with mode
// 0444 stays as it is. A target that is not there yet is simply created.
void requireReplaceable(const std::string& target) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        fail(errno);
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw RunTimeError(70);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
}

// Size of the buffers the text reader and the replacing writer move data
// through: one read(2) or write(2) per this many bytes.
constexpr size_t kIoBufferSize = 64 * 1024;

// What the kernel answers when it cannot copy between these two files
// itself (another file system, one without the call, an old kernel): the
// ordinary copy does it instead.
bool kernelCopyRefused(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ETXTBSY;
}

}  // namespace

void TextWriter::copyRange(RecordFile& source, int64_t offset, int64_t count) {
    std::unique_ptr<char[]> block(new char[kIoBufferSize]);
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count, kIoBufferSize));
        const size_t got = source.readInto(offset, block.get(), want);
        if (got < want) throw RunTimeError(62);  // Input past end
        write(std::string_view(block.get(), got));
        offset += static_cast<int64_t>(got);
        count -= static_cast<int64_t>(got);
    }
}

namespace {

// Reads a text file line by line: LF or CR LF ends a line. The file is read
// in blocks of kIoBufferSize; a line longer than that grows the buffer.
class FdTextReader : public TextReader {
public:
    FdTextReader(int fd, const Faults& faults, std::string path)
        : fd_(fd), faults_(faults), path_(std::move(path)) {}
    ~FdTextReader() override { closeQuietly(fd_); }

    bool readLine(std::string& line) override {
        line.clear();
        for (;;) {
            const char* data = buffer_.data();
            const void* lfAt = std::memchr(data + scan_, '\n', buffer_.size() - scan_);
            if (lfAt != nullptr) {
                const size_t lf = static_cast<size_t>(static_cast<const char*>(lfAt) - data);
                take(line, lf);
                pos_ = scan_ = lf + 1;
                return true;
            }
            // The bytes looked at hold no line end; the next look starts after them.
            scan_ = buffer_.size();
            if (eof_) {
                if (pos_ >= buffer_.size()) return false;
                take(line, buffer_.size());
                pos_ = scan_ = buffer_.size();
                return true;
            }
            fill();
        }
    }

    bool atEnd() override {
        while (pos_ >= buffer_.size() && !eof_) fill();
        return pos_ >= buffer_.size();
    }

private:
    // The line from pos_ to end, without a CR before end. An append to the
    // emptied line reuses its room: a copy and no more for most lines.
    void take(std::string& line, size_t end) const {
        if (end > pos_ && buffer_[end - 1] == '\r') --end;
        line.clear();
        line.append(buffer_.data() + pos_, end - pos_);
    }

    void fill() {
        faults_.check(FileOp::Read, path_);
        if (pos_ > 0) {
            buffer_.erase(0, pos_);
            scan_ -= pos_;
            pos_ = 0;
        }
        // The block is left as it comes from the allocator: the read
        // writes only what the file has, and no byte of it is cleared first.
        if (!block_) block_.reset(new char[kIoBufferSize]);
        for (;;) {
            ssize_t n = ::read(fd_, block_.get(), kIoBufferSize);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno);
            if (n == 0) eof_ = true;
            buffer_.append(block_.get(), static_cast<size_t>(n));
            return;
        }
    }

    int fd_;
    const Faults& faults_;
    std::string path_;
    std::string buffer_;
    std::unique_ptr<char[]> block_;
    size_t pos_ = 0;   // start of the next line
    size_t scan_ = 0;  // where the search for its line end goes on
    bool eof_ = false;
};

// Appends to a file; every write goes straight to the file.
class AppendWriter : public TextWriter {
public:
    AppendWriter(int fd, const Faults& faults, std::string path)
        : fd_(fd), faults_(faults), path_(std::move(path)) {}
    ~AppendWriter() override { closeQuietly(fd_); }
    // One write(2) per line, so lines appended by several nodes at once
    // never interleave.
    void writeLine(std::string_view text) override {
        std::string line;
        line.reserve(text.size() + 2);
        line.append(text);
        line.append("\r\n");
        write(line);
    }
    // A piece the disk took only part of is taken back, so the file never
    // ends in half a line that the next one would be glued onto (unless
    // someone else has appended since, whose line stays).
    void write(std::string_view bytes) override {
        faults_.check(FileOp::Write, path_);
        size_t written = 0;
        while (written < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                takeBack(written);
                fail(err);
            }
            written += static_cast<size_t>(n);
        }
    }
    void commit() override {
        faults_.check(FileOp::Sync, path_);
        if (::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
    }

private:
    void takeBack(size_t written) {
        if (written == 0) return;
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        struct stat st{};
        if (end < 0 || ::fstat(fd_, &st) != 0 || st.st_size != end) return;
        if (::ftruncate(fd_, end - static_cast<off_t>(written)) != 0) return;
    }

    int fd_;
    const Faults& faults_;
    std::string path_;
};

// Writes a new version beside the target and renames it over the target
// on commit, so the target is always either the old or the new file.
// Output is gathered in a buffer of kIoBufferSize and written with one
// write(2) per full buffer; of a piece at least that large, what is left
// once the buffer is empty goes out as it is. The fault hook sees every write call and every
// write(2) as FileOp::Write. Once a step has failed the writer only fails
// again: a new version with a hole in it is never put in place.
class ReplaceWriter : public TextWriter {
public:
    ReplaceWriter(int fd, const Faults& faults, std::string tempPath, std::string target)
        : fd_(fd), faults_(faults), temp_(std::move(tempPath)), target_(std::move(target)) {
        buffer_.reserve(kIoBufferSize);
    }
    ~ReplaceWriter() override {
        if (!committed_) {
            closeQuietly(fd_);
            ::unlink(temp_.c_str());
        }
    }
    void writeLine(std::string_view text) override {
        guarded([&] {
            faults_.check(FileOp::Write, temp_);
            gather(text);
            gather("\r\n");
        });
    }
    void write(std::string_view bytes) override {
        guarded([&] {
            faults_.check(FileOp::Write, temp_);
            gather(bytes);
        });
    }
    void copyRange(RecordFile& source, int64_t offset, int64_t count) override;
    void commit() override {
        guarded([&] {
            flush();
            faults_.check(FileOp::Sync, temp_);
            if (::fsync(fd_) != 0) fail(errno);
            int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0) fail(errno);
            faults_.check(FileOp::Rename, target_);
            requireReplaceable(target_);
            if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
            committed_ = true;
        });
        syncDirectory(dirName(target_));
    }

private:
    // Runs a step unless the writer is done; a failure is kept and given
    // again by every later step.
    template <typename Step>
    void guarded(Step&& step) {
        if (committed_) return;
        if (failedWith_ != 0) throw RunTimeError(failedWith_, 0, failedErrno_);
        try {
            step();
        } catch (const RunTimeError& e) {
            failedWith_ = e.number;
            failedErrno_ = e.systemError;
            throw;
        }
    }

    void gather(std::string_view piece) {
        while (!piece.empty()) {
            // A piece of a whole buffer or more goes out as it is once the
            // buffer is empty, at the start or after topping it up.
            if (buffer_.empty() && piece.size() >= kIoBufferSize) {
                emit(piece);
                return;
            }
            size_t take = std::min(kIoBufferSize - buffer_.size(), piece.size());
            buffer_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (buffer_.size() == kIoBufferSize) flush();
        }
    }

    void flush() {
        if (buffer_.empty()) return;
        emit(buffer_);
        buffer_.clear();
    }

    void emit(std::string_view bytes) {
        faults_.check(FileOp::Write, temp_);
        writeAll(fd_, bytes);
    }

    int64_t kernelCopy(int from, int64_t offset, int64_t count);

    int fd_;
    const Faults& faults_;
    std::string temp_;
    std::string target_;
    std::string buffer_;
    bool committed_ = false;
    bool kernelRefused_ = false;  // once refused, the ordinary copy from then on
    int failedWith_ = 0;
    int failedErrno_ = 0;
};

class FdRecordFile : public RecordFile {
public:
    FdRecordFile(int fd, const Faults& faults, std::string path)
        : fd_(fd), faults_(faults), path_(std::move(path)) {}
    ~FdRecordFile() override { closeQuietly(fd_); }

    int64_t length() override {
        faults_.check(FileOp::Stat, path_);
        struct stat st{};
        if (::fstat(fd_, &st) != 0) fail(errno);
        return st.st_size;
    }
    std::string readRecord(int64_t n, size_t recordLength) override {
        if (n < 1 || recordLength == 0) throw RunTimeError(63);  // Bad record number
        int64_t offset = (n - 1) * static_cast<int64_t>(recordLength);
        if (offset >= length()) throw RunTimeError(62);  // Input past end
        std::string record = readAt(offset, recordLength);
        record.resize(recordLength, '\0');  // a short last record reads as zeros
        return record;
    }
    std::string readAt(int64_t offset, size_t count) override {
        std::string data(count, '\0');
        data.resize(readInto(offset, data.data(), count));
        return data;
    }
    size_t readInto(int64_t offset, char* into, size_t count) override {
        faults_.check(FileOp::Read, path_);
        size_t got = 0;
        while (got < count) {
            ssize_t n = ::pread(fd_, into + got, count - got,
                                static_cast<off_t>(offset + static_cast<int64_t>(got)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno);
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    }
    void writeRecord(int64_t n, std::string_view bytes) override {
        if (n < 1 || bytes.empty()) throw RunTimeError(63);
        faults_.check(FileOp::Write, path_);
        int64_t offset = (n - 1) * static_cast<int64_t>(bytes.size());
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + static_cast<int64_t>(done)));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) fail(errno);
            done += static_cast<size_t>(w);
        }
    }
    void sync() override {
        faults_.check(FileOp::Sync, path_);
        if (::fsync(fd_) != 0) fail(errno);
    }
    int descriptor() const { return fd_; }

private:
    int fd_;
    const Faults& faults_;
    std::string path_;
};

// Copies from the source file to the new version's position in the kernel;
// gives how many bytes went before the kernel refused (the rest is for the
// ordinary copy). A failing disk fails, as a failing write(2) does.
int64_t ReplaceWriter::kernelCopy(int from, int64_t offset, int64_t count) {
    auto at = static_cast<off_t>(offset);
    int64_t done = 0;
    while (done < count && !kernelRefused_) {
        const int injected = faults_.errnoFor(FileOp::CopyRange, temp_);
        ssize_t n = -1;
        if (injected == 0) {
            n = ::copy_file_range(from, &at, fd_, nullptr, static_cast<size_t>(count - done), 0);
            if (n < 0 && errno == EINTR) continue;
        }
        const int err = injected != 0 ? injected : errno;
        // Nothing copied before the range's end: the kernel will not do it.
        kernelRefused_ = n == 0 || (n < 0 && kernelCopyRefused(err));
        if (n < 0 && !kernelRefused_) fail(err);
        if (n > 0) done += n;
    }
    return done;
}

void ReplaceWriter::copyRange(RecordFile& source, int64_t offset, int64_t count) {
    guarded([&] {
        flush();
        auto* file = dynamic_cast<FdRecordFile*>(&source);
        const int64_t copied = file ? kernelCopy(file->descriptor(), offset, count) : 0;
        if (copied < count) TextWriter::copyRange(source, offset + copied, count - copied);
    });
}

class FlockLock : public FileLock {
public:
    explicit FlockLock(int fd) : fd_(fd) {}
    ~FlockLock() override { closeQuietly(fd_); }

private:
    int fd_;
};

class RealFileSystem : public FileSystem {
public:
    explicit RealFileSystem(const Environment& env) : env_(env) {}

    std::string mapPath(std::string_view path) const override {
        std::string p(path);
        for (char& c : p) {
            if (c == '\\') c = '/';
        }
        if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
            char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
            std::string rest = p.substr(2);
            std::string name = "WISHBOARD_DRIVE_";
            name += drive;
            if (auto root = env_.get(name); root && !root->empty()) {
                std::string base = *root;
                while (base.size() > 1 && base.back() == '/') base.pop_back();
                while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
                return rest.empty() ? base : base + "/" + rest;
            }
            // No mapping for the drive: the rest of the path, under the
            // current directory.
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            return rest.empty() ? std::string(".") : rest;
        }
        return p;
    }

    std::optional<std::string> findExisting(std::string_view path) override {
        if (path.empty()) return std::nullopt;
        std::string mapped = mapPath(path);
        struct stat st{};
        if (::stat(mapped.c_str(), &st) == 0) return mapped;
        // Walk the components, matching each one without regard to case.
        std::string current = mapped.front() == '/' ? "/" : "";
        size_t pos = 0;
        while (pos <= mapped.size()) {
            size_t next = mapped.find('/', pos);
            if (next == std::string::npos) next = mapped.size();
            std::string part = mapped.substr(pos, next - pos);
            pos = next + 1;
            if (part.empty()) continue;
            std::string dir = current.empty() ? "." : current;
            std::string candidate = join(current, part);
            if (part != "." && part != ".." && ::stat(candidate.c_str(), &st) != 0) {
                auto match = matchInDirectory(dir, part);
                if (!match) return std::nullopt;
                candidate = join(current, *match);
            }
            current = candidate;
        }
        if (current.empty()) return std::nullopt;
        return current;
    }

    std::string pathForCreate(std::string_view path) override {
        if (auto found = findExisting(path)) return *found;
        std::string mapped = mapPath(path);
        std::string dir = dirName(mapped);
        std::string base = baseName(mapped);
        if (mapped.find('/') == std::string::npos) return mapped;
        if (auto foundDir = findExisting(dir)) return join(*foundDir, base);
        return mapped;
    }

    int fileCanOpen(std::string_view path) override {
        if (path.empty()) return 0;
        auto found = findExisting(path);
        if (!found) return 0;
        if (hook_.hook && hook_.hook(FileOp::Open, *found) != 0) return 0;
        int fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return 0;
        struct stat st{};
        bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        return regular ? -1 : 0;
    }

    bool exists(std::string_view path) override { return findExisting(path).has_value(); }

    std::unique_ptr<TextReader> openText(std::string_view path) override {
        std::string found = existingOrFail(path);
        int fd = openChecked(found, O_RDONLY);
        return std::make_unique<FdTextReader>(fd, hook_, found);
    }

    std::string readAll(std::string_view path) override {
        std::string found = existingOrFail(path);
        int fd = openChecked(found, O_RDONLY);
        hook_.check(FileOp::Read, found);
        std::string data;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int err = errno;
                ::close(fd);
                fail(err);
            }
            if (n == 0) break;
            data.append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
        return data;
    }

    std::unique_ptr<TextWriter> openAppend(std::string_view path) override {
        std::string target = pathForCreate(path);
        // A log is never written through a link: one planted in its place
        // would lead the lines (or a new file) anywhere the door may write.
        int fd = openChecked(target, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
        return std::make_unique<AppendWriter>(fd, hook_, target);
    }

    std::unique_ptr<TextWriter> openReplace(std::string_view path,
                                            std::string_view tempName) override {
        return openReplaceAt(replaceTargetOf(path, AtLink::Follow), tempName);
    }

    ReplaceTarget replaceTargetOf(std::string_view path, AtLink atLink) override {
        bool throughLink = false;
        std::string target = replaceTarget(path, atLink, throughLink);
        return {std::move(target), throughLink};
    }

    std::unique_ptr<TextWriter> openReplaceAt(const ReplaceTarget& where,
                                              std::string_view tempName) override {
        const std::string& target = where.path;
        const bool throughLink = where.throughLink;
        std::string dir = dirName(target);
        std::string temp;
        int fd = -1;
        // The named temporary file belongs to the writers that share the
        // target's lock; a file reached through a link may be shared with
        // writers that lock elsewhere (another board's directory), so its new
        // version gets a name of its own and two writers never write into
        // one temporary file.
        if (!tempName.empty() && !throughLink) {
            temp = join(dir == "." && target.find('/') == std::string::npos ? "" : dir,
                        std::string(tempName));
            // A stale file of that name left by an earlier run is removed
            // and the new version made afresh, so a name that is a hard link
            // to a file elsewhere never leads a write there; anything else
            // of that name (a FIFO, a link) is refused.
            struct stat old{};
            if (::lstat(temp.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
                if (::unlink(temp.c_str()) != 0 && errno != ENOENT) fail(errno);
            }
            try {
                fd = openChecked(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
            } catch (const RunTimeError& e) {
                // Made again by someone else meanwhile, or not a regular file.
                if (e.number == errorNumberForErrno(EEXIST)) throw RunTimeError(75);
                throw;
            }
        } else {
            struct stat dirStat{};
            if (::stat(dir.c_str(), &dirStat) != 0) throw RunTimeError(76, 0, errno);
            std::random_device random;
            for (int attempt = 0; fd < 0; ++attempt) {
                // Built piece by piece: GCC 12 takes a chain of + here for an
                // overlapping copy (-Wrestrict).
                std::string name = ".";
                name += baseName(target);
                name += '.';
                name += std::to_string(random() % 1000000);
                name += ".tmp";
                temp = join(dir == "." && target.find('/') == std::string::npos ? "" : dir, name);
                hook_.check(FileOp::Open, temp);
                fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && (errno != EEXIST || attempt > 100)) fail(errno);
            }
        }
        // The new version keeps the permissions (and, where allowed, the
        // owner) of the file it replaces.
        struct stat st{};
        if (::stat(target.c_str(), &st) == 0) {
            ::fchmod(fd, st.st_mode & 07777);
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
                // Not the owner: the new file keeps ours, as any editor would.
            }
        }
        return std::make_unique<ReplaceWriter>(fd, hook_, temp, target);
    }

    std::unique_ptr<RecordFile> openRecords(std::string_view path, bool writable) override {
        std::string found = existingOrFail(path);
        int fd = openChecked(found, writable ? O_RDWR : O_RDONLY);
        return std::make_unique<FdRecordFile>(fd, hook_, found);
    }

    std::unique_ptr<FileLock> lockExclusive(std::string_view lockPath) override {
        return lock(lockPath, true);
    }

    std::unique_ptr<FileLock> tryLockExclusive(std::string_view lockPath) override {
        return lock(lockPath, false);
    }

    void remove(std::string_view path) override {
        std::string found = existingOrFail(path);
        hook_.check(FileOp::Remove, found);
        if (::unlink(found.c_str()) != 0) fail(errno);
    }

    void rename(std::string_view from, std::string_view to) override {
        std::string source = existingOrFail(from);
        std::string target = pathForCreate(to);
        hook_.check(FileOp::Rename, target);
        if (::rename(source.c_str(), target.c_str()) != 0) fail(errno);
        syncDirectory(dirName(target));
    }

    void setFaultHook(FaultHook hook) override { hook_.hook = std::move(hook); }

private:
    static std::string join(const std::string& dir, const std::string& name) {
        if (dir.empty()) return name;
        if (dir.back() == '/') return dir + name;
        return dir + "/" + name;
    }

    static std::optional<std::string> matchInDirectory(const std::string& dir,
                                                       const std::string& name) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return std::nullopt;
        std::optional<std::string> match;
        while (dirent* entry = ::readdir(d)) {
            if (sameIgnoringCase(entry->d_name, name)) {
                match = entry->d_name;
                break;
            }
        }
        ::closedir(d);
        return match;
    }

    // The existing file, or the failure a missing one gives: a missing
    // directory on the way is "path not found", a missing last part "file
    // not found".
    std::string existingOrFail(std::string_view path) {
        hook_.check(FileOp::Open, std::string(path));
        if (path.empty()) throw RunTimeError(64);  // Bad file name
        if (auto found = findExisting(path)) return *found;
        std::string mapped = mapPath(path);
        if (mapped.find('/') != std::string::npos && !findExisting(dirName(mapped)))
            throw RunTimeError(76, 0, ENOENT);
        throw RunTimeError(53, 0, ENOENT);
    }

    // The lock on a lock file; without wait, nothing when another holds it.
    std::unique_ptr<FileLock> lock(std::string_view lockPath, bool wait) {
        std::string target = pathForCreate(lockPath);
        int fd = openChecked(target, O_RDWR | O_CREAT);
        try {
            hook_.check(FileOp::Lock, target);
        } catch (...) {
            ::close(fd);
            throw;
        }
        while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            if (!wait && err == EWOULDBLOCK) return nullptr;
            fail(err);
        }
        return std::make_unique<FlockLock>(fd);
    }

    // The file a replacing writer puts its new version over. A symbolic
    // link (one list shared by several boards, a drop file the BBS links in)
    // is followed, so the file it points to gets the new version and the
    // link stays; a link that leads nowhere gives the failure of its end
    // (53 dangling, 76 looping). What is there must be a regular file.
    std::string replaceTarget(std::string_view path, AtLink atLink, bool& throughLink) {
        std::string target = pathForCreate(path);
        struct stat st{};
        if (::lstat(target.c_str(), &st) != 0) return target;  // created new
        throughLink = S_ISLNK(st.st_mode);
        if (throughLink && atLink == AtLink::Refuse) throw RunTimeError(75, 0, ELOOP);
        if (throughLink) {
            char* resolved = ::realpath(target.c_str(), nullptr);
            if (!resolved) fail(errno);
            target = resolved;
            std::free(resolved);
            if (::stat(target.c_str(), &st) != 0) fail(errno);
        }
        if (!S_ISREG(st.st_mode)) throw RunTimeError(75);  // Path/File access error
        return target;
    }

    // Opens without waiting and uses only a regular file: a FIFO or a device
    // under the name of a file never holds the door in open(2). What is not
    // a regular file (a directory, a FIFO, a device, a link where none may
    // be) is a path/file access error.
    int openChecked(const std::string& path, int flags) {
        constexpr int kNotARegularFile = 75;  // Path/File access error
        hook_.check(FileOp::Open, path);
        if (flags & O_CREAT) {
            std::string dir = dirName(path);
            struct stat st{};
            if (::stat(dir.c_str(), &st) != 0) throw RunTimeError(76, 0, errno);
        }
        int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0) {
            // ENXIO: a FIFO nobody reads, opened for writing; ELOOP under
            // O_NOFOLLOW: a link.
            if (errno == ENXIO || (errno == ELOOP && (flags & O_NOFOLLOW)))
                throw RunTimeError(kNotARegularFile);
            fail(errno);
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            ::close(fd);
            fail(err);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            throw RunTimeError(kNotARegularFile);
        }
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
            int err = errno;
            ::close(fd);
            fail(err);
        }
        return fd;
    }

    const Environment& env_;
    Faults hook_;
};

}  // namespace

std::unique_ptr<FileSystem> makeRealFileSystem(const Environment& env) {
    return std::make_unique<RealFileSystem>(env);
}

}  // namespace wb
