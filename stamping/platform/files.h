// Files and folders as the core sees them. This folder is the one place of the core that calls
// the operating system: nothing outside stamping/platform/ includes a system header (<unistd.h>,
// <fcntl.h>, <dirent.h>, <malloc.h>, <sys/...>, <windows.h>; the build refuses them) or touches
// the disk through std::filesystem (status, canonical, current_path, file_size, iterators).
// Arithmetic on paths that reads nothing (operator/, parent_path, filename) is fine anywhere.
//
// Paths are UTF-8 std::string at this interface: on POSIX the bytes the system gives, on Windows
// converted to and from its UTF-16. A call the system refuses throws SystemError with the
// system's own account of why; the caller puts its own words before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// A call to the operating system that failed. what() is the system's account of why, in UTF-8
// and in nobody's words but the system's ("No such file or directory"): strerror's text on
// POSIX, FormatMessageW's on Windows.
struct SystemError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Calls take with the name of each entry of folder, in the order the system lists them, "." and
// ".." left out. Throws SystemError when the folder cannot be listed.
void forEachEntryName(const std::string& folder, const std::function<void(std::string_view)>& take);

// The process's current folder, as an absolute path. Throws std::filesystem::filesystem_error
// when the system cannot tell it (the folder was removed).
std::string currentFolder();

// The absolute path name is read from: made absolute against the current folder, symbolic links
// followed as far as they lead. A dangling link stays the path it is named by, and one that loops
// stays unresolved; both then fail to open at their turn. Throws
// std::filesystem::filesystem_error only when the current folder cannot be told.
std::string resolvedPath(const std::string& name);

// Which version of a file is at a path, to know that a file read earlier has not changed since:
// the same file (device and inode, or volume and file index) with the same size and modification
// time.
struct FileIdentity {
    long long device = 0, inode = 0;
    long long bytes = 0;
    long long modified_s = 0, modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One look at the file at path, links followed: none when it cannot be looked at, and then
// reason, when given, holds the system's account of why.
std::optional<FileIdentity> identityOf(const std::string& path, std::string* reason = nullptr);

// The size of the regular file at path (links followed), or none when path names no regular file
// or cannot be looked at.
std::optional<long long> sizeOf(const std::string& path);

// Whether this process may make files in folder: false when the path names no folder, or one it
// may not write (another user's, one on a file system mounted read-only), and then reason, when
// given, holds the system's account of why.
bool canMakeFilesIn(const std::string& folder, std::string* reason = nullptr);

// What a path names.
enum class FileKind { Regular, Folder, Other };

// A file open for reading at any offset, closed when it goes.
class ReadableFile {
  public:
    // Opens the file at path for reading, without waiting on it: a pipe named like a PDF is
    // opened at once and found to be no regular file, rather than waited on until some writer
    // comes along. Throws SystemError when the system refuses.
    explicit ReadableFile(const std::string& path);
    ~ReadableFile();
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&&) = delete;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // What was opened, and its size then; Other also where it could not be looked at. Only a
    // regular file is read.
    FileKind kind() const { return kind_; }
    long long sizeWhenOpened() const { return size_when_opened_; }

    // The size now, for a file that another process may change while it is read. Throws
    // SystemError.
    long long size() const;

    // Reads up to length bytes at offset into `into`, fewer only where the file ends. Throws
    // SystemError.
    size_t readAt(long long offset, char* into, size_t length) const;

  private:
    std::intptr_t handle_;  // the system's own: a descriptor on POSIX, a HANDLE on Windows
    FileKind kind_ = FileKind::Other;
    long long size_when_opened_ = 0;
};

}  // namespace morvane
