#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"

namespace wb {

int errorNumberForErrno(int err) {
    switch (err) {
    case ENOENT: return 53;   // File not found
    case ENOTDIR:
    case ELOOP: return 76;    // Path not found
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return 70;  // Permission denied
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;    // Disk full
    case EIO: return 57;      // Device I/O Error
    case EEXIST: return 58;   // File Already Exists
    case ENAMETOOLONG:
    case EINVAL: return 64;   // Bad file name
    case ENXIO:
    case ENODEV: return 68;   // Device unavailable
    case EBADF: return 52;    // Bad File Number
    case ENOMEM: return 7;    // Out of Memory
    default: return 75;       // Path/File access error
    }
}

std::string systemErrorText(int err) {
    if (err == 0) return {};
    return std::strerror(err);
}

}  // namespace wb
