#include "stamping/copy/stamped_copy.h"

#include <algorithm>
#include <exception>
#include <qpdf/QPDFExc.hh>

#include "stamping/copy/copy_document.h"
#include "stamping/messages.h"

namespace morvane {

namespace {

// Why qpdf could not read a source, in the run's words, with qpdf's own account in parentheses
// for whoever looks into the file. Files locked only against changes open normally.
CopyError reasonFor(const QPDFExc& e) {
    switch (e.getErrorCode()) {
        case qpdf_e_password:
            return CopyError(kPasswordProtected);
        case qpdf_e_system:
            return CopyError(kFileUnreadable, e.getMessageDetail());
        case qpdf_e_unsupported:
            return CopyError(kUnsupportedFormat, e.getMessageDetail());
        default:
            return CopyError(kNotReadableAsPdf, e.getMessageDetail());
    }
}

}  // namespace

std::vector<UnreadPart> stampedCopy(SourceRead read, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    StampingProgress& progress, TemporarySweep* sweep,
                                    long long* pages_cut_off) {
    const std::string input_file = read.file;
    try {
        CopyDocument copy = buildCopy(std::move(read), settings, mode);
        std::vector<UnreadPart> unread = std::move(copy.unread);
        for (auto& part : saveCopy(copy, output_file, progress, Temporary::Unnamed, sweep))
            unread.push_back(std::move(part));
        std::stable_sort(unread.begin(), unread.end(),
                         [](const auto& a, const auto& b) { return a.page < b.page; });
        if (pages_cut_off) *pages_cut_off = copy.pages_cut_off;
        if (copy.pages_cut_off > 0) progress.pagesCutOff(copy.pages_cut_off, copy.N);
        return unread;
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    StampingProgress& progress, TemporarySweep* sweep,
                                    long long* pages_cut_off) {
    SourceRead read;
    try {
        read = readSource(input_file, progress);
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
    return stampedCopy(std::move(read), output_file, settings, mode, progress, sweep,
                       pages_cut_off);
}

std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode) {
    StampingProgress nobody_listens;
    return stampedCopy(input_file, output_file, settings, mode, nobody_listens);
}

void rethrowNamingTheSource(const std::string& input_file) {
    try {
        throw;
    } catch (const CopyStopped&) {
        throw;
    } catch (const CopyError& e) {
        throw CopyError::ofFile(input_file, e);
    } catch (const QPDFExc& e) {
        // Its what() names the file again, and in qpdf's words only.
        throw CopyError::ofFile(input_file, reasonFor(e));
    } catch (const std::exception& e) {
        throw CopyError::ofFile(input_file, CopyError(kPdfNotProcessed, e.what()));
    }
}

}  // namespace morvane
