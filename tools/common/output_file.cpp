/*
 * Writes output to a temporary file beside the destination and renames it over the path in Commit,
 * so the path keeps its old content until the new one is complete. Standard output and existing
 * non-regular targets are written directly. Open comes first, then Write and Flush, then Commit;
 * an error, a new Open or destruction before Commit discards the temporary file. A table of
 * pending names lets the signal handler remove such files too.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quenver::tools {

namespace {

// Temporary files a signal handler must remove: fixed storage, so the handler touches no
// allocator. A slot is in use while its gPendingUsed flag is set.
constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;
char gPending[kSlots][kPathBytes];
volatile std::sig_atomic_t gPendingUsed[kSlots];
// "TOOL: interrupted; partial output removed\n", composed at start so the handler only writes it.
char gInterrupted[128];
std::size_t gInterruptedBytes = 0;

// Returns -1 when the path and its NUL do not fit or all slots are taken. Open carries on without
// a slot, and the signal handler then does not know the file.
int Reserve(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (gPendingUsed[i] == 0) {
            std::memcpy(gPending[i], path.c_str(), path.size() + 1);
            gPendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void Release(int slot) {
    if (slot >= 0) gPendingUsed[slot] = 0;
}

// Uses only async-signal-safe calls. The default action is restored before the signal is raised
// again, so the process ends by that signal and its parent can tell.
void OnSignal(int signal) {
    for (int i = 0; i < kSlots; ++i) {
        if (gPendingUsed[i] != 0) unlink(gPending[i]);
    }
    if (signal != SIGPIPE) {
        ssize_t ignored = write(STDERR_FILENO, gInterrupted, gInterruptedBytes);
        (void)ignored;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void InstallOutputCleanup(const char* tool) {
    const int n = std::snprintf(gInterrupted, sizeof(gInterrupted), "%s: interrupted; partial output removed\n", tool);
    // snprintf returns the length it wanted, which can exceed the buffer: a result of 200 is cut
    // to the 127 bytes stored.
    gInterruptedBytes = n > 0 ? std::min(std::size_t(n), sizeof(gInterrupted) - 1) : 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, OnSignal);
}

OutputFile::~OutputFile() { Abort(); }

std::string OutputFile::Failure(int error) const {
    return "cannot write " + (path_ == "-" ? std::string("standard output") : path_) + ": " + std::strerror(error);
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    Abort();
    path_ = path;
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + path + ": Is a directory";
            return false;
        }
        // Devices and pipes are opened in place, as a rename would replace the node with a regular
        // file.
        if (!S_ISREG(st.st_mode)) {
            file_ = std::fopen(path.c_str(), "wb");
            if (file_ == nullptr) {
                *error = Failure(errno);
                return false;
            }
            return true;
        }
    }
    // The same directory keeps the rename within one file system; out/a.bin gives
    // out/.a.bin.XXXXXX.
    std::string temp = DirectoryOf(path) + "/." + BaseOf(path) + ".XXXXXX";
    slot_ = Reserve(temp);
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        const int e = errno;
        Release(slot_);
        slot_ = -1;
        *error = "cannot create " + path + ": " + std::strerror(e);
        return false;
    }
    // mkstemp has replaced the X's in temp, so the slot needs the real name. The length is
    // unchanged and still fits.
    if (slot_ >= 0) std::memcpy(gPending[slot_], temp.c_str(), temp.size() + 1);
    // mkstemp makes the file 0600; give it the permissions a plain fopen would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    temp_ = temp;
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int e = errno;
        close(fd);
        Abort();
        *error = Failure(e);
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string* error) {
    if (file_ == nullptr) {
        *error = "cannot write " + path_ + ": not open";
        return false;
    }
    if (size == 0) return true;
    if (std::fwrite(data, 1, size, file_) != size) {
        const int e = errno != 0 ? errno : EIO;
        *error = Failure(e);
        Abort();
        return false;
    }
    return true;
}

bool OutputFile::Flush(std::string* error) {
    if (file_ == nullptr) return true;
    // Cleared so that a failure which sets no errno is reported as EIO, not as some older error.
    errno = 0;
    if (std::fflush(file_) == 0) return true;
    *error = Failure(errno != 0 ? errno : EIO);
    Abort();
    return false;
}

bool OutputFile::Commit(std::string* error) {
    if (file_ == nullptr) {
        *error = "cannot write " + path_ + ": not open";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(file_) == 0;
    int e = errno;
    if (file_ == stdout) {
        file_ = nullptr;
        if (!ok) *error = "cannot write standard output: " + std::string(std::strerror(e != 0 ? e : EIO));
        return ok;
    }
    // Closing can fail as well, so the rename waits for it; the error kept is the first one.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        e = errno;
    }
    file_ = nullptr;
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        *error = Failure(e != 0 ? e : EIO);
        Abort();
        return false;
    }
    // With the name cleared, the Abort run by the destructor or the next Open has nothing to
    // unlink.
    temp_.clear();
    Release(slot_);
    slot_ = -1;
    return true;
}

// Works in any state and may be repeated, as each member is reset to its empty value. Standard
// output is let go without being closed.
void OutputFile::Abort() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    Release(slot_);
    slot_ = -1;
}

}  // namespace quenver::tools
