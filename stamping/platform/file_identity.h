// Which version of a file is at a path, to know that a file read earlier has not changed since.
#pragma once

#include <optional>
#include <string>

namespace morvane {

struct FileIdentity {
    long long device = 0, inode = 0;
    long long bytes = 0;
    long long modified_s = 0, modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One stat: none when the file cannot be looked at.
std::optional<FileIdentity> identityOf(const std::string& path);

}  // namespace morvane
