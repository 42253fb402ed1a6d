#include "stamping/save_copy.h"

#include <qpdf/QPDFWriter.hh>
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

// The writer reports about every hundredth of the objects it writes; the pages are most of them.
// It is also where a request to stop is heard during the save, the longest step of a copy.
class WriterProgress : public QPDFWriter::ProgressReporter {
  public:
    WriterProgress(RunProgress& progress, long long N) : progress_(progress), N_(N) {}
    void reportProgress(int percent) override {
        if (progress_.stopRequested()) throw RunStopped();
        progress_.pagesWritten(N_ * percent / 100, N_);
    }

  private:
    RunProgress& progress_;
    long long N_;
};

}  // namespace

FileLayout layoutOf(QPDF& src) {
    FileLayout layout;
    for (const auto& [og, entry] : src.getXRefTable())
        if (entry.getType() == 2) {
            layout.object_streams = true;
            break;
        }
    // An updated file may declare a later version in its catalog than in its header.
    // Only versions that exist are taken: a copy declaring "9.9" would puzzle its readers.
    auto version = src.getRoot().getKey("/Version");
    const std::string name = version.isName() ? version.getName() : "";
    if (name.size() == 4 && name[2] == '.' &&
        ((name[1] == '1' && name[3] >= '0' && name[3] <= '7') || name.substr(1) == "2.0"))
        layout.minimum_versions.push_back(name.substr(1));
    return layout;
}

void setUpWriter(QPDFWriter& writer, const FileLayout& layout) {
    writer.setDecodeLevel(qpdf_dl_none);  // pass source streams through as they are
    writer.setPreserveEncryption(false);
    // Streams keep the encoding they have: compressing the few bytes of a page's own
    // number made them longer, and a source's unfiltered streams were unfiltered there too.
    writer.setCompressStreams(false);
    // The standard asks for an end of line before "endstream", and strict validators
    // flag a stream without one; it is not counted in the stream's /Length.
    writer.setNewlineBeforeEndstream(true);
    writer.setObjectStreamMode(layout.object_streams ? qpdf_o_generate : qpdf_o_disable);
    for (const auto& version : layout.minimum_versions) writer.setMinimumPDFVersion(version);
}

// A link at output_file is replaced, not written through. The temporary name does not end in
// ".pdf", so a file left by a killed process is never taken for a source.
void saveIntoPlace(QPDF& out, const std::string& output_file, const FileLayout& layout,
                   long long N, RunProgress& progress) {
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
            QPDFWriter writer(out);
            writer.setOutputFile(temp.c_str(), file, false);
            setUpWriter(writer, layout);
            writer.registerProgressReporter(std::make_shared<WriterProgress>(progress, N));
            writer.write();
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
