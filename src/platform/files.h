// Files.
//
// Paths may come from DOS programs: '\' is a separator and "X:" maps to the
// directory in WISHBOARD_DRIVE_X. Existing files are found by the exact path
// first, then case-blind per path component. New files keep the spelling
// given. Every operation goes through FileSystem so a test can make any
// chosen operation fail with a chosen errno. Failures throw RunTimeError with
// the fatal-table number (location 0; callers set theirs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace wb {

// CopyRange: a kernel copy of a range (TextWriter::copyRange); the errno the
// fault hook gives for it stands for the call's own, so a refusal (EXDEV,
// EINVAL, ENOSYS, EOPNOTSUPP, ETXTBSY) takes the ordinary copy and any other
// errno fails the write.
enum class FileOp { Open, Read, Write, Sync, Rename, Remove, Lock, Stat, ReadDir, CopyRange };

// What a replacing writer does with a path that is a symbolic link.
enum class AtLink { Follow, Refuse };

// The file a replacing writer puts its new version over: the path's own,
// or where its symbolic link leads (throughLink).
struct ReplaceTarget {
    std::string path;
    bool throughLink = false;
};

class TextReader {
public:
    virtual ~TextReader() = default;
    // Next line without its CR LF or LF; false at end of file.
    virtual bool readLine(std::string& line) = 0;
    virtual bool atEnd() = 0;
};

class RecordFile;

class TextWriter {
public:
    virtual ~TextWriter() = default;
    // Writes text + CR LF.
    virtual void writeLine(std::string_view text) = 0;
    // Writes bytes as they are.
    virtual void write(std::string_view bytes) = 0;
    // Writes count bytes of source from offset, as write() would; a short
    // source is input past end (62). This one reads them through the
    // source and writes them.
    virtual void copyRange(RecordFile& source, int64_t offset, int64_t count);
    // Flushes to disk and puts the file in place (for a replacing writer:
    // renames the temporary file over the target and flushes the directory).
    // Without commit() a replacing writer leaves the old file untouched.
    virtual void commit() = 0;
};

class RecordFile {
public:
    virtual ~RecordFile() = default;
    virtual int64_t length() = 0;
    // Reads record n (1-based) of recordLength bytes; RunTimeError 62 past end.
    virtual std::string readRecord(int64_t n, size_t recordLength) = 0;
    // Reads up to count bytes at offset; shorter at end of file.
    virtual std::string readAt(int64_t offset, size_t count) = 0;
    // The same into the caller's memory; returns how many bytes it read.
    virtual size_t readInto(int64_t offset, char* into, size_t count) = 0;
    virtual void writeRecord(int64_t n, std::string_view bytes) = 0;
    virtual void sync() = 0;
};

// Held exclusive lock on a lock file; released on destruction.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Decides whether a file operation fails; used by tests.
using FaultHook = std::function<int(FileOp op, const std::string& path)>;  // errno or 0

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // DOS path to Linux path (separators, drive letter); no lookup.
    virtual std::string mapPath(std::string_view path) const = 0;
    // The existing file or directory the path names (exact, then
    // case-blind); empty when there is none.
    virtual std::optional<std::string> findExisting(std::string_view path) = 0;
    // Path to use for creating: an existing match if there is one, else the
    // mapped path with the existing directories found case-blind.
    virtual std::string pathForCreate(std::string_view path) = 0;

    // -1 when the file can be opened for reading, 0 otherwise (empty path too).
    virtual int fileCanOpen(std::string_view path) = 0;
    virtual bool exists(std::string_view path) = 0;

    // Reads in blocks of 64 KiB; a line may be of any length.
    virtual std::unique_ptr<TextReader> openText(std::string_view path) = 0;
    virtual std::string readAll(std::string_view path) = 0;
    // Appending writer (created when missing); commit() flushes. A path
    // whose last part is a symbolic link is refused (75), never followed.
    virtual std::unique_ptr<TextWriter> openAppend(std::string_view path) = 0;
    // Writer that replaces path in one step: writes tempName (default: a
    // unique name beside path), keeps the old file's permissions, and on
    // commit() flushes, renames over path and flushes the directory. A path
    // that is a symbolic link is replaced where the link points, beside it
    // and always under a unique name; the link stays. Only a regular file is
    // replaced, and not one that the door may not write or whose mode lets
    // nobody write it (70).
    // Output is gathered in a buffer of 64 KiB and written one buffer per
    // write(2), so a failing write(2) shows at a later write or at commit();
    // the fault hook sees each write call and each write(2) as
    // FileOp::Write. copyRange from a file of openRecords goes from file to
    // file in the kernel (copy_file_range(2), each call seen as
    // FileOp::CopyRange), and through pread and write(2) where the kernel or
    // the file system refuses it. After a failed step every later step fails
    // the same way, and a writer dropped without commit() removes its
    // temporary file.
    virtual std::unique_ptr<TextWriter> openReplace(std::string_view path,
                                                    std::string_view tempName = {}) = 0;
    // openReplace in two steps: where the new version goes, found once (a
    // link followed, or with AtLink::Refuse a path that is a link refused,
    // 75), then the writer for it. A rewrite that reads the file before it
    // replaces it reads the target found here, so a link re-pointed between
    // the read and the replace changes neither.
    virtual ReplaceTarget replaceTargetOf(std::string_view path, AtLink atLink) = 0;
    virtual std::unique_ptr<TextWriter> openReplaceAt(const ReplaceTarget& target,
                                                      std::string_view tempName = {}) = 0;
    virtual std::unique_ptr<RecordFile> openRecords(std::string_view path, bool writable) = 0;
    // Exclusive lock on a lock file (created when missing, never removed);
    // waits for the holder.
    virtual std::unique_ptr<FileLock> lockExclusive(std::string_view lockPath) = 0;
    // The same without waiting: nothing when another holder has the lock.
    virtual std::unique_ptr<FileLock> tryLockExclusive(std::string_view lockPath) = 0;
    virtual void remove(std::string_view path) = 0;
    virtual void rename(std::string_view from, std::string_view to) = 0;

    virtual void setFaultHook(FaultHook hook) = 0;
};

// The real file system, with the drive letters the environment maps.
std::unique_ptr<FileSystem> makeRealFileSystem(const Environment& env);

}  // namespace wb
