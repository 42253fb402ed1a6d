#include "stamping/platform/atomic_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace morvane {

namespace {

// The step that failed, with the system's account of errno, read at once: any later call may
// set errno again, and an lstat that finds no file would turn a full disk into a missing file.
SaveError failed(SaveError::Step step, const std::string& path) {
    const int error = errno;
    return SaveError(step, path, std::strerror(error), error == ENOSPC || error == EDQUOT);
}

SaveError saveError(const std::string& output_file) {
    return failed(SaveError::Step::PutInPlace, output_file);
}

SaveError noTemporary(const std::string& folder) {
    return failed(SaveError::Step::CreateTemporary, folder);
}

// Temporary names do not end in ".pdf", so one left behind is never taken for a source; they
// are those mkstemp would give, so a save also recognizes what earlier versions left.
constexpr char kTemporaryPrefix[] = ".morvane-";
constexpr std::size_t kTemporaryPrefixSize = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kRandomLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isTemporaryName(const char* name) {
    if (std::strncmp(name, kTemporaryPrefix, kTemporaryPrefixSize) != 0) return false;
    const char* letters = name + kTemporaryPrefixSize;
    return std::strlen(letters) == kRandomLetters &&
           std::strspn(letters, kLetters) == kRandomLetters;
}

std::string temporaryName(const std::string& folder) {
    unsigned char random[kRandomLetters];
    if (getrandom(random, sizeof random, 0) != sizeof random) throw noTemporary(folder);
    std::string name = folder + "/" + kTemporaryPrefix;
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// An open file, closed when it goes out of scope; a lock taken on it goes with it.
struct Descriptor {
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    int fd;
};

bool isSameFile(int fd, int folder_fd, const char* name) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A named temporary that no save holds locked was left by a process killed while writing it.
// The lock is taken before the name is checked again: a save locks its temporary and checks its
// name in the same order, so the two never both believe they own one file.
void removeStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;  // the save itself reports a folder it cannot use
    const int folder_fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        struct stat st;
        if (!isTemporaryName(entry->d_name) ||
            fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // Opened for writing where allowed: NFS locks a file only through a descriptor that can
        // write to it.
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = openat(folder_fd, entry->d_name, O_RDWR | kFlags);
        if (fd < 0) fd = openat(folder_fd, entry->d_name, O_RDONLY | kFlags);
        if (fd < 0) continue;
        const Descriptor file(fd);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && isSameFile(fd, folder_fd, entry->d_name))
            unlinkat(folder_fd, entry->d_name, 0);
    }
    closedir(dir);
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in folder, or none where the file system has no unnamed files or /proc is
// missing, through which it would be given its name.
Descriptor createUnnamed(const std::string& folder) {
    Descriptor file(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Descriptor();
        throw noTemporary(folder);
    }
    if (access(procPath(file.fd).c_str(), F_OK) != 0) return Descriptor();
    // Locked before it has a name, so no other save's sweep takes it for a leftover once it has.
    flock(file.fd, LOCK_EX | LOCK_NB);
    return file;
}

// A named temporary in folder, locked for as long as the save holds it open. Another save's
// sweep may catch the file between its creation and the lock, and remove it: the file is ours
// only once locked and still under its name. Where the file system has no locks it is written
// unlocked; no sweep removes anything there, since none can lock.
Descriptor createNamed(const std::string& folder, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temporaryName(folder);
        // Created with the mode a new file would have, which the copy keeps.
        Descriptor file(open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.fd < 0) {
            if (errno == EEXIST) continue;
            throw noTemporary(folder);
        }
        if (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;  // a sweep has it, and removes it
            return file;
        }
        if (isSameFile(file.fd, AT_FDCWD, temp.c_str())) return file;
    }
    temp.clear();
    errno = EEXIST;
    throw noTemporary(folder);
}

Descriptor createTemporary(const std::string& folder, Temporary first_choice, std::string& temp) {
    if (first_choice == Temporary::Unnamed) {
        Descriptor unnamed = createUnnamed(folder);
        if (unnamed.fd >= 0) return unnamed;
    }
    return createNamed(folder, temp);
}

// The output a save hands its writer: each piece written through at once (the stream holds no
// buffer, and the writer's pieces are large), so that the first that fails is known as it fails,
// with its reason, and nothing is written after it, not even by the stream's close.
class StreamOutput {
  public:
    StreamOutput(FILE* file, const std::string& output_file)
        : file_(file), output_file_(output_file) {}
    void write(std::string_view bytes) {
        if (failure_) throw *failure_;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return;
        failure_ = saveError(output_file_);
        throw *failure_;
    }
    const std::optional<SaveError>& failure() const { return failure_; }

  private:
    FILE* file_;
    const std::string& output_file_;
    std::optional<SaveError> failure_;
};

// Has the copy written into fd through a stdio stream of its own, so that closing the stream
// leaves fd, and its lock, held until the copy has its name. Tells whether the copy replaces a
// file.
bool writeInto(int fd, const std::string& output_file,
               const std::function<void(const SaveOutput&)>& write) {
    const int own = dup(fd);
    FILE* file = own < 0 ? nullptr : fdopen(own, "wb");
    if (!file) {
        if (own >= 0) close(own);
        throw failed(SaveError::Step::OpenTemporary, "");
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    StreamOutput output(file, output_file);
    try {
        write([&output](std::string_view bytes) { output.write(bytes); });
    } catch (...) {
        fclose(file);
        // qpdf takes an exception from the pipeline it writes through for damage to the stream it
        // reads, and the writer then fails for that: the save's own failure is what happened.
        if (output.failure()) throw *output.failure();
        throw;
    }
    // Only a complete copy is put into place: closing the stream is where a network file system
    // reports what it could not write. A copy that replaces an existing file is also synced first,
    // so that even a power cut leaves the old file or the new one; a new name has nothing to lose,
    // and syncing every copy would cost a batch of small files twice its time.
    struct stat existing;
    const bool replacing = lstat(output_file.c_str(), &existing) == 0;
    if (replacing && fsync(fileno(file)) != 0) {
        const SaveError error = saveError(output_file);
        fclose(file);
        throw error;
    }
    if (fclose(file) != 0) throw saveError(output_file);
    return replacing;
}

// Gives the unnamed file a name: output_file itself when nothing bears that name (a link that
// fails if something took it meanwhile), else a temporary name renamed over it.
void linkIntoPlace(int fd, const std::string& folder, const std::string& output_file) {
    const std::string unnamed = procPath(fd);
    // AT_SYMLINK_FOLLOW through /proc: AT_EMPTY_PATH would need a capability.
    auto linkTo = [&](const std::string& name) {
        return linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (linkTo(output_file)) return;
    if (errno != EEXIST) throw saveError(output_file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temporaryName(folder);
        if (linkTo(temp)) {
            if (rename(temp.c_str(), output_file.c_str()) == 0) return;
            const SaveError error = saveError(output_file);
            unlink(temp.c_str());
            throw error;
        }
        if (errno != EEXIST) break;
    }
    throw saveError(output_file);
}

}  // namespace

void TemporarySweep::removeStaleIn(const std::string& folder) {
    if (swept_.insert(folder).second) removeStaleTemporaries(folder);
}

// A link at output_file is replaced, not written through.
void atomicSave(const std::string& output_file, const std::function<void(const SaveOutput&)>& write,
                Temporary first_choice, TemporarySweep* sweep) {
    std::string folder = std::filesystem::path(output_file).parent_path().native();
    if (folder.empty()) folder = ".";
    std::string temp;  // the temporary's name, while it has one
    const Descriptor file = createTemporary(folder, first_choice, temp);
    try {
        const bool replacing = writeInto(file.fd, output_file, write);
        // Listing the folder for leftovers cost a batch of small new copies a fifth of its time,
        // so it is done where they can be: where saves write named temporaries, and where a
        // copy replaces a file (through a temporary name, and after a sync that costs more).
        // Earlier versions left theirs beside the copies a second run replaces.
        if (!temp.empty() || replacing) {
            TemporarySweep once;
            (sweep ? *sweep : once).removeStaleIn(folder);
        }
        if (temp.empty()) {
            linkIntoPlace(file.fd, folder, output_file);
        } else if (rename(temp.c_str(), output_file.c_str()) != 0) {
            throw saveError(output_file);
        }
    } catch (...) {
        if (!temp.empty()) unlink(temp.c_str());
        throw;
    }
}

}  // namespace morvane
