#include "stamping/save_copy.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "stamping/copy_error.h"

namespace morvane {

namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// A link at output_file is replaced, not written through. The temporary name does not end in
// ".pdf", so a file left by a killed process is never taken for a source.
void saveIntoPlace(const std::string& output_file, const std::function<void(FILE*)>& write) {
    const auto folder = std::filesystem::path(output_file).parent_path();
    std::string temp = (folder / ".morvane-XXXXXX").native();
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw CopyError(errnoText("一時ファイルを作れません (" + folder.native() + ")"));
    try {
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            close(fd);
            throw CopyError(errnoText("一時ファイルを開けません"));
        }
        try {
            write(file);
        } catch (...) {
            fclose(file);
            throw;
        }
        // The writer ignores errors of buffered writes and of its last flush, so a disk that
        // fills would go unnoticed: check, flush and close here, and only a complete copy is
        // renamed into place. A copy that replaces an existing file is also synced first, so
        // that even a power cut leaves the old file or the new one; a new name has nothing to
        // lose, and syncing every copy would cost a batch of small files twice its time.
        std::error_code ignored;
        const bool replacing = std::filesystem::exists(
            std::filesystem::symlink_status(output_file, ignored));
        const bool flushed = !ferror(file) && fflush(file) == 0 &&
                             (!replacing || fsync(fileno(file)) == 0);
        const int saved_errno = errno;
        if (fclose(file) != 0 || !flushed) {
            if (!flushed) errno = saved_errno;
            throw CopyError(errnoText("保存できません (" + output_file + ")"));
        }
        // mkstemp creates the file private; give the copy the mode a new file would have.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(temp.c_str(), 0666 & ~mask);
        if (rename(temp.c_str(), output_file.c_str()) != 0)
            throw CopyError(errnoText("保存できません (" + output_file + ")"));
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
}

}  // namespace morvane
