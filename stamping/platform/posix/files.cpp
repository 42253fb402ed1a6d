#include "stamping/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace morvane {

namespace fs = std::filesystem;

namespace {

SystemError lastError() { return SystemError(std::strerror(errno)); }

}  // namespace

// Listed with readdir: the names are all a run needs, where a directory_iterator builds a path
// of each entry.
void forEachEntryName(const std::string& folder,
                      const std::function<void(std::string_view)>& take) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) throw lastError();
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") take(name);
    }
}

std::string currentFolder() { return fs::current_path().native(); }

// Non-strict resolution: weakly_canonical resolves what exists and keeps the rest as named.
std::string resolvedPath(const std::string& name) {
    std::error_code loop;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(name), loop);
    return (loop ? fs::absolute(name) : resolved).native();
}

std::optional<FileIdentity> identityOf(const std::string& path, std::string* reason) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (reason) *reason = std::strerror(errno);
        return std::nullopt;
    }
    return FileIdentity{static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                        static_cast<long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

bool canMakeFilesIn(const std::string& folder, std::string* reason) {
    struct stat st {};
    int error = 0;
    if (stat(folder.c_str(), &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    // access() answers for a read-only mount too (EROFS), which the folder's bits do not show.
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        error = errno;
    if (error != 0 && reason) *reason = std::strerror(error);
    return error == 0;
}

std::optional<long long> sizeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<long long>(st.st_size);
}

// Not blocking on open, so that a pipe named like a PDF is refused rather than waited on.
ReadableFile::ReadableFile(const std::string& path)
    : handle_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (handle_ < 0) throw lastError();
    struct stat st {};
    if (fstat(static_cast<int>(handle_), &st) != 0) return;
    kind_ = S_ISREG(st.st_mode)   ? FileKind::Regular
            : S_ISDIR(st.st_mode) ? FileKind::Folder
                                  : FileKind::Other;
    size_when_opened_ = st.st_size;
}

ReadableFile::~ReadableFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      kind_(other.kind_),
      size_when_opened_(other.size_when_opened_) {}

long long ReadableFile::size() const {
    struct stat st;
    if (fstat(static_cast<int>(handle_), &st) != 0) throw lastError();
    return st.st_size;
}

size_t ReadableFile::readAt(long long offset, char* into, size_t length) const {
    while (true) {
        const ssize_t n = pread(static_cast<int>(handle_), into, length, offset);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw lastError();
    }
}

}  // namespace morvane
