// The failure of one copy.
#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// A copy that could not be made. The message names the source and the reason; the same is kept
// in parts, so that the window can lay it out without reading the message apart.
struct CopyError : std::runtime_error {
    // How the message puts the detail after the reason: "REASON (DETAIL)" or "REASON: DETAIL".
    enum class Detail { InParentheses, AfterColon };

    // A reason with nothing more to it.
    explicit CopyError(const std::string& reason) : std::runtime_error(reason), reason(reason) {}
    CopyError(const std::string& reason, const std::string& detail,
              Detail told = Detail::InParentheses)
        : std::runtime_error(told == Detail::InParentheses ? reason + " (" + detail + ")"
                                                           : reason + ": " + detail),
          reason(reason),
          detail(detail) {}

    // failure, its message now led by the source file it is of.
    static CopyError ofFile(const std::string& file, const CopyError& failure) {
        CopyError named(file, failure);
        named.file = file;
        return named;
    }
    // failure, its message now led by the folder that could not be listed.
    static CopyError ofFolder(const std::string& folder, const CopyError& failure) {
        return CopyError(folder, failure);
    }

    std::string file;    // the source file, when the failure is of one
    std::string reason;  // why, in the run's words
    std::string detail;  // what the reader or the system said, when it said anything

  private:
    CopyError(const std::string& path, const CopyError& failure)
        : std::runtime_error(path + ": " + failure.what()),
          reason(failure.reason),
          detail(failure.detail) {}
};

}  // namespace morvane
