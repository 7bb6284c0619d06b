// POSIX back end of the port layer (native builds: tests, tools, benchmarks).
//
// The engine keeps DOS paths here too: drive letters map to host directories
// (PortSetNativeDrive, or AV_NATIVE_DRIVES). Windows behaviour the engine
// relies on is reproduced: share modes (with open-file-description locks, so
// they hold between processes too), the read-only attribute (checked by the
// port itself, since root ignores permission bits), "." and ".." entries in
// directory searches, and case-insensitive names.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "bytes.h"
#include "port.h"
#include "port_internal.h"

namespace av {

// ---- Memory ---------------------------------------------------------------

void* PortAllocMemory(AvU32 size) { return std::calloc(1, size ? size : 1); }
void PortFreeMemory(void* p) { std::free(p); }

namespace {
// A global-heap block natively: a size header followed by the bytes; the
// handle is the address.
struct GlobalBlock {
    AvU32 size;
    AvU8 bytes[1];
};
}  // namespace

intptr_t PortGlobalAlloc(AvU32 size) {
    void* p = std::calloc(1, offsetof(GlobalBlock, bytes) + size + 1);
    if (!p) return -1;
    static_cast<GlobalBlock*>(p)->size = size;
    return reinterpret_cast<intptr_t>(p);
}
void PortGlobalFree(intptr_t handle) {
    if (handle != -1) std::free(reinterpret_cast<void*>(handle));
}
int PortGlobalRead(intptr_t handle, void* buffer, AvU32 offset, AvU32 length) {
    if (handle == -1 || handle == 0) return -1;
    auto* b = reinterpret_cast<GlobalBlock*>(handle);
    if (offset > b->size || length > b->size - offset) return -1;
    std::memcpy(buffer, b->bytes + offset, length);
    return 0;
}
int PortGlobalWrite(intptr_t handle, AvU32 offset, const void* buffer, AvU32 length) {
    if (handle == -1 || handle == 0) return -1;
    auto* b = reinterpret_cast<GlobalBlock*>(handle);
    if (offset > b->size || length > b->size - offset) return -1;
    std::memcpy(b->bytes + offset, buffer, length);
    return 0;
}

// ---- Drives and paths -----------------------------------------------------------

namespace {

struct NativeDrive {
    std::string root;  // host directory, without a trailing '/'
    int type = 0;
};

struct DriveTable {
    std::mutex lock;
    NativeDrive drives[26];
    bool loaded = false;
};

DriveTable& Drives() {
    static DriveTable table;
    return table;
}

void LoadDrivesFromEnvironment(DriveTable& t) {
    if (t.loaded) return;
    t.loaded = true;
    const char* env = std::getenv("AV_NATIVE_DRIVES");
    if (!env) return;
    std::string list(env);
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(';', pos);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0]))) continue;
        std::string rest = item.substr(2);
        int type = AV_DRIVE_FIXED;
        size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            type = std::atoi(rest.c_str() + colon + 1);
            rest.resize(colon);
        }
        while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
        NativeDrive& d = t.drives[std::toupper(static_cast<unsigned char>(item[0])) - 'A'];
        d.root = rest;
        d.type = type;
    }
}

bool DriveRoot(char letter, std::string* root, int* type) {
    int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (i < 0 || i >= 26) return false;
    DriveTable& t = Drives();
    std::lock_guard<std::mutex> g(t.lock);
    LoadDrivesFromEnvironment(t);
    if (t.drives[i].root.empty()) return false;
    if (root) *root = t.drives[i].root;
    if (type) *type = t.drives[i].type;
    return true;
}

// Turns a host path back into a DOS path through the drive whose root holds
// it; a path under no drive stays a host path.
std::string HostToDos(const std::string& host) {
    DriveTable& t = Drives();
    std::lock_guard<std::mutex> g(t.lock);
    LoadDrivesFromEnvironment(t);
    size_t best = 0;
    int bestDrive = -1;
    for (int i = 0; i < 26; ++i) {
        const std::string& r = t.drives[i].root;
        if (r.empty() || r.size() < best) continue;
        if (host == r || (host.size() > r.size() && host.compare(0, r.size(), r) == 0 &&
                          (host[r.size()] == '/' || r == "/"))) {
            best = r.size();
            bestDrive = i;
        }
    }
    if (bestDrive < 0) return host;
    std::string rest = host.substr(t.drives[bestDrive].root == "/" ? 0 : best);
    std::string dos(1, char('A' + bestDrive));
    dos += ':';
    for (char c : rest) dos += c == '/' ? '\\' : c;
    if (dos.size() == 2) dos += '\\';
    return dos;
}

bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Finds each component case-insensitively where the exact name is missing.
std::string MatchCase(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    std::string out;
    size_t pos = 0;
    if (path[0] == '/') {
        out = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string comp = path.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty()) continue;
        std::string candidate = out.empty() ? comp : (out.back() == '/' ? out + comp : out + "/" + comp);
        if (!Exists(candidate) && comp != "." && comp != "..") {
            std::string dir = out.empty() ? "." : out;
            if (DIR* d = ::opendir(dir.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                        candidate = out.empty() ? e->d_name : (out.back() == '/' ? out + e->d_name : out + "/" + e->d_name);
                        break;
                    }
                }
                ::closedir(d);
            }
        }
        out = candidate;
    }
    return out;
}

}  // namespace

void PortSetNativeDrive(char letter, const char* root, int driveType) {
    int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (i < 0 || i >= 26) return;
    DriveTable& t = Drives();
    std::lock_guard<std::mutex> g(t.lock);
    LoadDrivesFromEnvironment(t);
    if (!root) {
        t.drives[i] = NativeDrive();
        return;
    }
    std::string r(root);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    t.drives[i].root = r;
    t.drives[i].type = driveType;
}

void PortClearNativeDrives() {
    DriveTable& t = Drives();
    std::lock_guard<std::mutex> g(t.lock);
    t.loaded = true;
    for (NativeDrive& d : t.drives) d = NativeDrive();
}

bool PortResolvePath(const char* dosPath, char* out, size_t outSize) {
    if (!dosPath || !out || outSize == 0 || PortPathIsShortened(dosPath)) return false;
    std::string p(dosPath);
    std::string host;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        std::string root;
        if (!DriveRoot(p[0], &root, nullptr)) return false;
        std::string rest = p.substr(2);
        host = root;
        if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') host += '/';
        for (char c : rest) host += c == '\\' ? '/' : c;
    } else if (p.size() >= 2 && (p[0] == '\\' && p[1] == '\\')) {
        return false;  // network names have no native meaning
    } else {
        for (char c : p) host += c == '\\' ? '/' : c;
    }
    host = MatchCase(host);
    return CopyText(out, outSize, host.c_str());
}

namespace {

// Translates a DOS path to a host path without touching the file system:
// callers that find nothing under the exact name retry with FixCase.
bool Translate(const char* dosPath, std::string* host) {
    // A path shortened for a report names no file (on Windows its mark is
    // not allowed in a name).
    if (!dosPath || PortPathIsShortened(dosPath)) return false;
    const size_t n = std::strlen(dosPath);
    host->clear();
    size_t from = 0;
    if (n >= 2 && std::isalpha(static_cast<unsigned char>(dosPath[0])) && dosPath[1] == ':') {
        if (!DriveRoot(dosPath[0], host, nullptr)) return false;
        if (n > 2 && dosPath[2] != '\\' && dosPath[2] != '/') *host += '/';
        from = 2;
    } else if (n >= 2 && dosPath[0] == '\\' && dosPath[1] == '\\') {
        return false;
    }
    // The rest at once, then its separators.
    const size_t at = host->size();
    host->append(dosPath + from, n - from);
    std::replace(host->begin() + long(at), host->end(), '\\', '/');
    return true;
}

// The host path with each component's case matched where the exact name
// does not exist.
std::string FixCase(const std::string& host) { return MatchCase(host); }

bool Resolve(const char* dos, std::string* host) {
    if (!Translate(dos, host)) return false;
    struct stat st;
    if (::lstat(host->c_str(), &st) != 0 && errno == ENOENT) *host = FixCase(*host);
    return true;
}

// Resolve and a call on the host path in one: the call is made on the exact
// name first, and the name's case is matched only when the call found
// nothing there and neither does Resolve's look (which is then made after
// the call, not before it). True when the call succeeded.
template <class Call>
bool ResolveFor(const char* dos, std::string* host, Call call) {
    if (!Translate(dos, host)) return false;
    if (call(*host)) return true;
    if (errno != ENOENT) return false;
    struct stat st;
    if (::lstat(host->c_str(), &st) == 0 || errno != ENOENT) return false;
    *host = FixCase(*host);
    return call(*host);
}

}  // namespace

// ---- Files ----------------------------------------------------------------------

namespace {

// Share modes: each open handle holds open-file-description locks on marker
// bytes far past any real data (they hold between processes too). For each
// kind of access there is a range of kShareSlots bytes, and a handle takes
// one of four parts for it:
//  - it has the access and denies it to others: a write lock on the range;
//  - it has the access and shares it, or denies it without having it: the
//    common one of these two takes a read lock on the whole range (for
//    reading: having it; for writing: denying it), the other a write lock on
//    one free byte of the range.
// Two handles then conflict exactly when one has an access the other
// denies. The ranges lie side by side, so the common open (reading, others
// may read) is a single read lock over both: one system call.
constexpr off_t kShareBase = off_t(0x7FFFFFFF00000000LL);
constexpr off_t kShareSlots = 64;
constexpr off_t kReadRange = kShareBase;
constexpr off_t kWriteRange = kShareBase + kShareSlots;

bool IsLockConflict(int error) { return error == EAGAIN || error == EACCES; }

// One lock; false only when another handle's lock is in the way (a file
// system without locks shares everything).
bool Lock(int fd, short type, off_t start, off_t length) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 || !IsLockConflict(errno);
}

// A write lock on one free byte of a range; false when a lock over the whole
// range (a handle that denies this part) is in the way.
bool LockSlot(int fd, off_t range) {
    for (off_t k = 0, tries = 0; k < kShareSlots && tries < 4 * kShareSlots; ++tries) {
        if (Lock(fd, F_WRLCK, range + k, 1)) return true;
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = range + k;
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
        if (fl.l_type == F_UNLCK) continue;  // gone meanwhile: try the byte again
        if (fl.l_len != 1) return false;     // a lock over the range
        ++k;                                 // another handle's byte
    }
    return false;  // more sharing handles than bytes
}

// Takes the share-mode locks of a new handle; false when another handle's
// access or denial conflicts.
bool TakeShareLocks(int fd, bool read, bool write, bool shareRead, bool shareWrite) {
    const bool readRange = read && shareRead;        // reading, shared
    const bool writeRange = !write && !shareWrite;   // writing denied, not had
    if (readRange && writeRange) return Lock(fd, F_RDLCK, kReadRange, 2 * kShareSlots);
    if (read && !shareRead && !Lock(fd, F_WRLCK, kReadRange, kShareSlots)) return false;
    if (readRange && !Lock(fd, F_RDLCK, kReadRange, kShareSlots)) return false;
    if (!read && !shareRead && !LockSlot(fd, kReadRange)) return false;
    if (write && !shareWrite && !Lock(fd, F_WRLCK, kWriteRange, kShareSlots)) return false;
    if (writeRange && !Lock(fd, F_RDLCK, kWriteRange, kShareSlots)) return false;
    if (write && shareWrite && !LockSlot(fd, kWriteRange)) return false;
    return true;
}

enum Access : int { kRead = 1, kWrite = 2 };
enum Share : int { kShareRead = 1, kShareWrite = 2 };

constexpr mode_t kAnyRead = S_IRUSR | S_IRGRP | S_IROTH;

bool IsReadOnlyHost(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

AvFileHandle OpenHost(const std::string& host, int access, int share, int createFlags, int64_t* size = nullptr) {
    // The read-only attribute forbids writing, even to root.
    if ((access & kWrite) && IsReadOnlyHost(host)) {
        errno = EACCES;
        return AV_NO_FILE;
    }
    int flags = (access & kWrite) ? O_RDWR : O_RDONLY;
    // Never waits for a writer (a FIFO) or a device: only regular files are
    // opened. The flag stays: it changes nothing for a regular file.
    flags |= createFlags | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) return AV_NO_FILE;
    struct stat st;
    // A file without any read permission cannot be read, even by root: as a
    // file whose access list denies reading.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((access & kRead) && !(st.st_mode & kAnyRead))) {
        ::close(fd);
        errno = EACCES;
        return AV_NO_FILE;
    }
    if (size) *size = int64_t(st.st_size);
    if (!TakeShareLocks(fd, (access & kRead) != 0, (access & kWrite) != 0, (share & kShareRead) != 0,
                        (share & kShareWrite) != 0)) {
        ::close(fd);
        errno = EBUSY;
        return AV_NO_FILE;
    }
    return AvFileHandle(fd);
}

AvFileHandle OpenDos(const char* name, int access, int share, int createFlags, int64_t* size = nullptr) {
    if (size) *size = -1;
    std::string host;
    if (!name || !Translate(name, &host)) return AV_NO_FILE;
    AvFileHandle h = OpenHost(host, access, share, createFlags, size);
    if (h == AV_NO_FILE && errno == ENOENT) {
        // Names are case-insensitive, as on the system the engine serves.
        const std::string fixed = FixCase(host);
        if (fixed != host) h = OpenHost(fixed, access, share, createFlags, size);
    }
    return h;
}

int Fd(AvFileHandle h) { return int(h); }

}  // namespace

AvFileHandle PortOpenFileRead(const char* name) { return OpenDos(name, kRead, kShareRead, 0); }

AvFileHandle PortOpenFileReadSized(const char* name, int64_t* size) {
    return OpenDos(name, kRead, kShareRead, 0, size);
}

AvFileHandle PortOpenForRepair(const char* name) {
    PortMakeWritable(name);
    return OpenDos(name, kRead | kWrite, kShareRead | kShareWrite, 0);
}

AvFileHandle PortOpenFileAlways(const char* name) {
    if (!name) return AV_NO_FILE;
    return OpenDos(name, kRead | kWrite, kShareRead | kShareWrite, O_CREAT);
}

AvFileHandle PortOpenExistingReadWrite(const char* name) { return OpenDos(name, kRead | kWrite, kShareRead, 0); }

AvFileHandle PortOpenExclusive(const char* name) { return OpenDos(name, kRead | kWrite, 0, 0); }

AvFileHandle PortCreateNewFile(const char* name) {
    return OpenDos(name, kRead | kWrite, kShareRead, O_CREAT | O_EXCL);
}

int PortCloseFile(AvFileHandle h) {
    if (h == AV_NO_FILE) return -1;
    return ::close(Fd(h)) == 0 ? 0 : -1;
}

int PortCloseAndDeleteFile(AvFileHandle h, const char* name) {
    if (h != AV_NO_FILE) ::close(Fd(h));
    PortDeleteFile(name);
    return 0;
}

int64_t PortSeekFile(AvFileHandle h, int64_t offset, int origin) {
    if (h == AV_NO_FILE) return -1;
    int whence = origin == kSeekCur ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(Fd(h), off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int PortTruncateFile(AvFileHandle h, AvU32 position) {
    if (h == AV_NO_FILE) return -1;
    if (PortWriteFaults(h)) return -1;
    if (::lseek(Fd(h), off_t(position), SEEK_SET) < 0) return -1;
    return ::ftruncate(Fd(h), off_t(position)) == 0 ? 0 : -1;
}

AvU32 PortReadFile(AvFileHandle h, void* buffer, AvU32 n) {
    if (h == AV_NO_FILE || !buffer) return 0;
    AvU32 done = 0;
    while (done < n) {
        ssize_t r = ::read(Fd(h), static_cast<char*>(buffer) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += AvU32(r);
    }
    return done;
}

int64_t PortReadFileAt(AvFileHandle h, void* buffer, AvU32 n, int64_t offset) {
    if (h == AV_NO_FILE || !buffer || offset < 0) return -1;
    AvU32 done = 0;
    while (done < n) {
        const ssize_t r = ::pread(Fd(h), static_cast<char*>(buffer) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        // A handle that cannot read at a position (a pipe) cannot seek
        // there either.
        if (r < 0 && done == 0 && (errno == ESPIPE || errno == EINVAL)) return -1;
        if (r <= 0) break;
        done += AvU32(r);
    }
    return done;
}

AvU32 PortWriteFile(AvFileHandle h, const void* buffer, AvU32 n) {
    if (h == AV_NO_FILE || !buffer) return 0;
    if (PortWriteFaults(h)) return 0;
    AvU32 done = 0;
    while (done < n) {
        ssize_t r = ::write(Fd(h), static_cast<const char*>(buffer) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += AvU32(r);
    }
    return done;
}

int64_t PortGetFileSize(AvFileHandle h) {
    struct stat st;
    if (h == AV_NO_FILE || ::fstat(Fd(h), &st) != 0) return -1;
    return int64_t(st.st_size);
}

static void TimeToDos(time_t t, AvU16* date, AvU16* time) {
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *date = (1 << 5) | 1;  // 1 January 1980
        *time = 0;
        return;
    }
    if (year > 2107) year = 2107;
    *date = AvU16(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = AvU16((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int PortGetFileDateTime(AvFileHandle h, AvU32 out[2]) {
    struct stat st;
    if (h == AV_NO_FILE || !out || ::fstat(Fd(h), &st) != 0) return -1;
    AvU16 date, time;
    TimeToDos(st.st_mtime, &date, &time);
    out[0] = date;
    out[1] = time;
    return 0;
}

int PortRestoreFileDateTime(AvFileHandle h, const AvU32 saved[2], const char* name, bool readOnly) {
    if (h == AV_NO_FILE || !saved) return 0x8000;
    struct tm tm = {};
    const AvU16 date = AvU16(saved[0]), time = AvU16(saved[1]);
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    int result = 0;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = t;
    ts[1].tv_nsec = 0;
    if (t == time_t(-1) || ::futimens(Fd(h), ts) != 0) result = 0x8000;
    if (readOnly && PortSetReadOnly(name, true) != 0) result = 0x8000;
    return result;
}

int PortIsReadOnly(const char* name) {
    std::string host;
    struct stat st;
    if (!name || !Resolve(name, &host) || ::stat(host.c_str(), &st) != 0) return -1;
    return (st.st_mode & S_IWUSR) ? 0 : 1;
}

int PortSetReadOnly(const char* name, bool readOnly) {
    std::string host;
    struct stat st;
    if (!name || !Resolve(name, &host) || ::stat(host.c_str(), &st) != 0) return -1;
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(host.c_str(), mode) == 0 ? 0 : -1;
}

int PortNeedsWriteAccess(const char* name) {
    AvFileHandle h = OpenDos(name, kRead | kWrite, kShareRead | kShareWrite, 0);
    if (h == AV_NO_FILE) return 1;
    ::close(Fd(h));
    return 0;
}

int PortMakeWritable(const char* name) { return PortSetReadOnly(name, false); }

int PortRenameFile(const char* oldName, const char* newName) {
    std::string from, to;
    if (!oldName || !newName || !Resolve(oldName, &from) || !Resolve(newName, &to)) return -1;
    if (Exists(to)) return -1;  // rename never replaces
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int PortReplaceFile(const char* source, const char* target) {
    std::string from, to;
    if (!source || !target || !Resolve(source, &from) || !Resolve(target, &to)) return -1;
    if (IsReadOnlyHost(to)) return -1;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int PortDeleteFile(const char* name) {
    std::string host;
    if (!name || !Resolve(name, &host)) return -1;
    if (IsReadOnlyHost(host)) return -1;  // a read-only file cannot be deleted
    return ::unlink(host.c_str()) == 0 ? 0 : -1;
}

int PortFileExists(const char* name) {
    std::string host;
    return name && Resolve(name, &host) && Exists(host) ? 1 : 0;
}

void PortTempDirectory(char* out, size_t outSize) {
    const char* t = std::getenv("TEMP");
    if (!t || !*t) {
        CopyText(out, outSize, "");
        return;
    }
    std::string s(t);
    if (s[0] == '/') s = HostToDos(s);
    CopyText(out, outSize, s.c_str());
}

int PortCurrentDirectory(char* out, size_t outSize) {
    char cwd[4096];
    if (!out || !::getcwd(cwd, sizeof cwd)) return -1;
    std::string s = HostToDos(cwd);
    char sep = s.size() >= 2 && s[1] == ':' ? '\\' : '/';
    if (s.empty() || s.back() != sep) s += sep;
    return CopyText(out, outSize, s.c_str()) ? 0 : -1;
}

// ---- Directory searches -----------------------------------------------------------

namespace {

struct SearchEntry {
    std::string name;
    AvU32 size;
    AvU32 attributes;
    AvU16 date, time;
    bool fileLink = false;  // a symbolic link to a plain file
};

struct Search {
    std::vector<SearchEntry> entries;
    size_t next = 0;
    PortDirectoryId directory;  // of the directory listed
};

PortDirectoryId IdentityOf(const struct stat& st) {
    PortDirectoryId id;
    id.volume = uint64_t(st.st_dev);
    id.fileLow = uint64_t(st.st_ino);
    return id;
}

int StoreSearch(AvBuffer* ctx, Search* s) {
    for (int i = 0; i < kMaxOpenSearches; ++i) {
        if (!ctx->searches[i]) {
            ctx->searches[i] = s;
            return i + 1;
        }
    }
    return 0;
}

Search* SearchOf(AvBuffer* ctx, const AvU8* record) {
    AvU32 link = ReadU32LE(record + kFindLinkOffset);
    if (link == 0 || link > AvU32(kMaxOpenSearches)) return nullptr;
    return static_cast<Search*>(ctx->searches[link - 1]);
}

int Deliver(Search* s, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut) {
    if (s->next >= s->entries.size()) return 0;
    const SearchEntry& e = s->entries[s->next++];
    char name[256];
    CopyText(name, sizeof name, e.name.c_str());
    PortMaskSeparators(name);  // a backslash in a host name is not a separator here
    WriteU32LE(record + kFindSizeOffset, e.size);
    WriteU32LE(record + kFindAttrOffset, e.attributes);
    WriteU16LE(record + kFindTimeOffset, e.time);
    WriteU16LE(record + kFindDateOffset, e.date);
    CopyText(reinterpret_cast<char*>(record + kFindNameOffset), 256, name);
    if (nameOut) CopyText(nameOut, nameOutSize, name);
    if (sizeOut) *sizeOut = e.size;
    return (e.attributes & kAttrDirectory) ? 2 : 1;
}

}  // namespace

int PortFindFirst(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, const char* pattern,
                  AvU32* sizeOut, bool* unreadable) {
    if (unreadable) *unreadable = false;
    if (!ctx || !record || !pattern) return 0;
    WriteU32LE(record + kFindLinkOffset, 0);
    std::string p(pattern);
    size_t cut = p.find_last_of("\\/");
    std::string dirDos, mask;
    if (cut == std::string::npos) {
        if (p.size() >= 2 && p[1] == ':') {
            dirDos = p.substr(0, 2);
            mask = p.substr(2);
        } else {
            dirDos = ".";
            mask = p;
        }
    } else {
        dirDos = p.substr(0, cut + 1);
        mask = p.substr(cut + 1);
    }
    std::string dirHost;
    DIR* d = nullptr;
    ResolveFor(dirDos.c_str(), &dirHost, [&d](const std::string& h) {
        d = ::opendir(h.empty() ? "." : h.c_str());
        return d != nullptr;
    });
    // A directory without any read permission cannot be listed, even by root.
    struct stat dirStat;
    if (d && (::fstat(::dirfd(d), &dirStat) != 0 || !(dirStat.st_mode & kAnyRead))) {
        ::closedir(d);
        d = nullptr;
    }
    if (!d) {
        if (unreadable) *unreadable = true;
        return 0;
    }
    auto* s = new Search();
    s->directory = IdentityOf(dirStat);
    struct Named {
        std::string name;
        unsigned char type;
    };
    std::vector<Named> names;
    while (dirent* e = ::readdir(d)) names.push_back({e->d_name, e->d_type});
    // Windows lists "." and ".." in every directory but a drive's root.
    char rootCheck[4096];
    bool isRoot = false;
    if (dirDos.size() >= 2 && dirDos[1] == ':' && (dirDos.size() == 2 || dirDos == dirDos.substr(0, 2) + "\\")) {
        isRoot = PortResolvePath(dirDos.substr(0, 2).c_str(), rootCheck, sizeof rootCheck);
    }
    std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    const int dfd = ::dirfd(d);
    // Without a size wanted, plain files and directories are taken as the
    // listing names them; links and entries of unknown kind are looked at.
    const bool details = sizeOut != nullptr;
    for (const Named& entry : names) {
        const std::string& n = entry.name;
        if ((n == "." || n == "..") && isRoot) continue;
        if (n.size() > 255) continue;
        if (!PortWildcardMatch(mask.c_str(), n.c_str())) continue;
        if (!details && (entry.type == DT_REG || entry.type == DT_DIR)) {
            SearchEntry e;
            e.name = n;
            e.size = 0;
            e.attributes = entry.type == DT_DIR ? kAttrDirectory : kAttrArchive;
            if (n[0] == '.' && n != "." && n != "..") e.attributes |= kAttrHidden;
            e.date = e.time = 0;
            s->entries.push_back(std::move(e));
            continue;
        }
        struct stat st;
        const bool found = ::fstatat(dfd, n.c_str(), &st, 0) == 0;
        if (!found) {
            // Gone since the listing, or a link to nothing: listed as a
            // file, which its scan then reports as one it cannot open.
            std::memset(&st, 0, sizeof st);
            st.st_mode = S_IFREG | S_IWUSR;
        }
        // A link to a directory is not walked into: it could lead back up
        // the tree.
        if (entry.type == DT_LNK && S_ISDIR(st.st_mode)) continue;
        SearchEntry e;
        e.name = n;
        e.fileLink = found && entry.type == DT_LNK && S_ISREG(st.st_mode);
        e.size = S_ISDIR(st.st_mode) ? 0 : AvU32(st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : AvU32(st.st_size));
        e.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
        if (!(st.st_mode & S_IWUSR)) e.attributes |= kAttrReadOnly;
        if (n[0] == '.' && n != "." && n != "..") e.attributes |= kAttrHidden;
        TimeToDos(st.st_mtime, &e.date, &e.time);
        s->entries.push_back(std::move(e));
    }
    ::closedir(d);
    // "." and ".." come first, as Windows lists them.
    std::stable_sort(s->entries.begin(), s->entries.end(), [](const SearchEntry& a, const SearchEntry& b) {
        auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
        return rank(a.name) < rank(b.name);
    });
    if (s->entries.empty()) {
        delete s;
        return 0;
    }
    int link = StoreSearch(ctx, s);
    if (!link) {
        delete s;
        if (unreadable) *unreadable = true;
        return 0;
    }
    WriteU32LE(record + kFindLinkOffset, AvU32(link));
    return Deliver(s, nameOut, nameOutSize, record, sizeOut);
}

int PortFindNext(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut) {
    if (!ctx || !record) return 0;
    Search* s = SearchOf(ctx, record);
    if (!s) return 0;
    return Deliver(s, nameOut, nameOutSize, record, sizeOut);
}

bool PortDirectoryIdentity(const char* path, PortDirectoryId* id) {
    if (!id) return false;
    *id = PortDirectoryId();
    std::string host;
    struct stat st;
    const auto statOf = [&st](const std::string& h) { return ::stat(h.empty() ? "." : h.c_str(), &st) == 0; };
    if (!path || !ResolveFor(path, &host, statOf) || !S_ISDIR(st.st_mode)) return false;
    *id = IdentityOf(st);
    return id->NumberKnown();
}

bool PortFindDirectoryIdentity(AvBuffer* ctx, const AvU8* record, PortDirectoryId* id) {
    if (!id) return false;
    *id = PortDirectoryId();
    const Search* s = ctx && record ? SearchOf(ctx, record) : nullptr;
    if (!s) return false;
    *id = s->directory;
    return id->NumberKnown();
}

bool PortFindEntryIsFileLink(AvBuffer* ctx, const AvU8* record) {
    const Search* s = ctx && record ? SearchOf(ctx, record) : nullptr;
    return s && s->next > 0 && s->next <= s->entries.size() && s->entries[s->next - 1].fileLink;
}

bool PortLinkedFileBelow(const char* path, const char* root, char* relOut, size_t relOutSize) {
    std::string linkHost, rootHost;
    struct stat st;
    const auto lstatOf = [&st](const std::string& h) { return ::lstat(h.c_str(), &st) == 0; };
    if (!path || !root || !ResolveFor(path, &linkHost, lstatOf) || !S_ISLNK(st.st_mode)) return false;
    const auto statOf = [&st](const std::string& h) { return ::stat(h.empty() ? "." : h.c_str(), &st) == 0; };
    if (!ResolveFor(root, &rootHost, statOf) || !S_ISDIR(st.st_mode)) return false;
    char target[PATH_MAX], top[PATH_MAX];
    if (!::realpath(linkHost.c_str(), target) || !::realpath(rootHost.empty() ? "." : rootHost.c_str(), top))
        return false;
    if (::stat(target, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string base(top);
    if (base.back() != '/') base += '/';
    const std::string t(target);
    if (t.size() <= base.size() || t.compare(0, base.size(), base) != 0) return false;
    // Every directory on the way can be listed, as a search would list it.
    std::string rel;
    size_t from = base.size();
    for (;;) {
        const size_t cut = t.find('/', from);
        const std::string name = t.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        if (name.empty() || name.size() > 255 || name.find('\\') != std::string::npos) return false;
        rel += name;
        if (cut == std::string::npos) break;
        if (::stat(t.substr(0, cut).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & kAnyRead))
            return false;
        rel += '\\';
        from = cut + 1;
    }
    return CopyText(relOut, relOutSize, rel.c_str());
}

void PortFindClose(AvBuffer* ctx, AvU8* record) {
    if (!ctx || !record) return;
    AvU32 link = ReadU32LE(record + kFindLinkOffset);
    if (link == 0 || link > AvU32(kMaxOpenSearches)) return;
    delete static_cast<Search*>(ctx->searches[link - 1]);
    ctx->searches[link - 1] = nullptr;
    WriteU32LE(record + kFindLinkOffset, 0);
}

void PortFindCloseAll(AvBuffer* ctx) {
    if (!ctx) return;
    for (void*& s : ctx->searches) {
        delete static_cast<Search*>(s);
        s = nullptr;
    }
}

// ---- Drives and clock --------------------------------------------------------------

int PortDriveType(AvBuffer*, char letter, AvFileHandle handle) {
    if (handle != AV_NO_FILE) return -1;
    int type = 0;
    if (!DriveRoot(letter, nullptr, &type)) return AV_DRIVE_OTHER;
    switch (type) {
    case AV_DRIVE_REMOVABLE:
    case AV_DRIVE_FIXED:
    case AV_DRIVE_REMOTE:
    case AV_DRIVE_CDROM:
    case AV_DRIVE_RAMDISK: return type;
    default: return AV_DRIVE_OTHER;
    }
}

void PortNowDos(AvU16* dosDate, AvU16* dosTime) {
    AvU16 d, t;
    TimeToDos(::time(nullptr), &d, &t);
    if (dosDate) *dosDate = d;
    if (dosTime) *dosTime = t;
}

// ---- Host window and console ----------------------------------------------------------

AvUPtr PortSendHostMessage(AvWindow window, AvU16 code, AvBuffer* ctx) {
    auto* w = reinterpret_cast<AvNativeWindow*>(window);
    if (!w || !w->proc) return 0;
    return w->proc(w, AV_NOTIFY_MESSAGE, code, reinterpret_cast<AvUPtr>(ctx));
}

void PortConsoleWrite(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

int PortConsoleReadKey() {
    int c = std::getchar();
    return c == EOF ? -1 : c;
}

int PortConsolePollKey() {
    struct pollfd p = {0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c;
    return ::read(0, &c, 1) == 1 ? c : -1;
}

}  // namespace av
