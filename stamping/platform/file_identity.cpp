/*
 * Reduces one stat of a path to the fields that two looks are compared by.
 */
#include "stamping/platform/file_identity.h"

#include <sys/stat.h>

namespace morvane {

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link yields its target's identity.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                        static_cast<long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace morvane
