#include "stamping/run.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "stamping/bundle/bundle.h"
#include "stamping/bundle/file_names.h"
#include "stamping/copy/copy_document.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/platform/files.h"
#include "stamping/platform/memory.h"
#include "stamping/run_plan.h"
#include "stamping/stamps/filing_limits.h"

namespace morvane {

namespace {

void printLine(std::ostream& out, std::string_view message, const std::string& name = {}) {
    std::string line(message);
    if (auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, name);
    out << line << '\n' << std::flush;
}

// What was kept goes back to the system when the run ends, however it ends, so the window
// waiting for the next run does not sit on the memory of the largest file.
struct ReturnFreedMemoryAtEnd {
    ~ReturnFreedMemoryAtEnd() { returnFreedMemory(); }
};

// Each source read at most once in a run, for the page numbers through the folder and for the
// stamps' fit; when pages keep their size, their sizes come with the count. A source read whole
// is kept for its copy, as long as the sources kept are small together; past that, a source is
// surveyed from its page tree alone and read again for its copy.
class SourceSurveys : public SourceSurveyor {
  public:
    SourceSurveys(bool sizes, std::ostream& out, RunProgress& progress)
        : sizes_(sizes), out_(out), progress_(progress) {}
    // A file that cannot be counted ends the run as its copy would: its reading line, then its
    // failure, and nothing written.
    long long pageCount(const std::string& name) override {
        if (progress_.stopRequested()) throw RunStopped();
        try {
            return of(name).N;
        } catch (...) {
            printLine(out_, kReadingLine, name);
            throw;
        }
    }
    // Read with the sizes when pages keep their size, which is when the fit asks for them.
    const PageSurvey& survey(const std::string& name, bool /*sizes*/) override {
        if (progress_.stopRequested()) throw RunStopped();
        return of(name);
    }
    const PageSurvey* find(const std::string& name) const {
        const auto at = read_.find(name);
        return at == read_.end() ? nullptr : &at->second.survey;
    }
    // The source at its copy's turn: as read for its survey, handed on once, or read now. Throws
    // CopyError when a file surveyed has changed since, whatever its size: what it holds now is
    // not what was counted, and its copy would show numbers that do not fit it ("3700/3600").
    SourceRead readAtItsTurn(const std::string& name) {
        const auto at = read_.find(name);
        if (at != read_.end() && at->second.read) {
            SourceRead read = std::move(*at->second.read);
            at->second.read.reset();
            if (identityOf(read.file) != read.identity) throw changedSinceCounted(read.file);
            return read;
        }
        // Looked at before the reading too, which a large file would spend its time on in vain.
        const std::string input_file = inputFileOf(name);
        const bool counted = at != read_.end();
        if (counted && identityOf(input_file) != at->second.identity)
            throw changedSinceCounted(input_file);
        SourceRead read;
        try {
            read = readSource(input_file, progress_);
        } catch (...) {
            rethrowNamingTheSource(input_file);
        }
        if (counted && read.identity != at->second.identity) throw changedSinceCounted(input_file);
        return read;
    }

  private:
    // Throws CopyError as the source's copy would.
    const PageSurvey& of(const std::string& name) {
        auto at = read_.find(name);
        if (at == read_.end()) at = read_.emplace(name, surveyed(inputFileOf(name))).first;
        return at->second.survey;
    }
    // Of the sources' bytes, those that may be held at once: a folder of letters and forms
    // is read once, and a folder of books never held in memory together. Each source held keeps
    // its file open, well within the open files a process is allowed (1,024 by default).
    static constexpr long long kKeptBytes = 32 << 20;
    static constexpr size_t kKeptSources = 256;
    struct Surveyed {
        PageSurvey survey;
        std::optional<SourceRead> read;
        std::optional<FileIdentity> identity;  // of the file, before it was surveyed
    };
    Surveyed surveyed(const std::string& input_file) {
        const auto identity = identityOf(input_file);
        if (identity && kept_bytes_ + identity->bytes <= kKeptBytes && kept_ < kKeptSources) {
            SourceRead read = readSourceOf(input_file, progress_);
            if (auto survey = surveyOf(read, sizes_)) {
                kept_bytes_ += identity->bytes;
                ++kept_;
                return {std::move(*survey), std::move(read), identity};
            }
        }
        return {surveySource(input_file, sizes_), std::nullopt, identity};
    }
    static CopyError changedSinceCounted(const std::string& input_file) {
        return CopyError::ofFile(input_file, CopyError(kChangedSinceCounted));
    }
    bool sizes_;
    std::ostream& out_;
    RunProgress& progress_;
    long long kept_bytes_ = 0;
    size_t kept_ = 0;
    std::map<std::string, Surveyed> read_;
};

// The part of a document a warning names, where no page is named.
std::string_view partName(DocumentPart part) {
    switch (part) {
        case DocumentPart::PageList:
            return kPageListPart;
        case DocumentPart::Layers:
            return kLayersPart;
        case DocumentPart::Outline:
            return kOutlinePart;
        case DocumentPart::Information:
            return kInformationPart;
        case DocumentPart::PageLabels:
            return kPageLabelsPart;
    }
    return kPageListPart;
}

// A warning line on err, passed on to progress as well: one line, even where a file name holds a
// line break.
std::string oneLine(std::string line) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
}

// One line on err for each kind of loss of the copy just made, and qpdf's account of the first
// under them, passed on to progress too; then one for the pages its A4 pages cut off (which
// progress has been told already). A file cut short loses hundreds of pages, which one line
// names as a range.
void warnOfLosses(std::ostream& err, RunProgress& progress, const std::string& input_file,
                  const std::vector<UnreadPart>& unread, long long pages_cut_off) {
    if (!unread.empty()) {
        const Losses losses = lossesOf(unread);
        std::vector<std::string> lines;
        for (const auto& what : losses.what)
            lines.push_back(oneLine(readInPartLine(input_file, what)));
        for (const auto& line : lines) err << line << '\n';
        err << oneLine(readDetailLine(losses.detail)) << '\n' << std::flush;
        progress.readInPart(lines, oneLine(losses.detail));
    }
    if (pages_cut_off > 0)
        err << oneLine(cutOffLine(input_file, pages_cut_off)) << '\n' << std::flush;
}

void warn(std::ostream& err, RunProgress& progress, const std::string& line) {
    err << oneLine(line) << '\n' << std::flush;
    progress.warned(oneLine(line));
}

// What else is to be known of a copy just made: the e-filing limits it passes.
void warnAfterCopy(std::ostream& err, RunProgress& progress, const RunFile& file,
                   const std::string& copy_name, const SourceSurveys& surveys) {
    const PageSurvey* survey =
        file.settings.options.keep_page_size ? surveys.find(file.name) : nullptr;
    for (const auto& line : filingWarnings(copy_name, survey)) warn(err, progress, line);
}

// A folder the copies cannot go into is told before the first file, as the folder's problem,
// not as the first copy's: the working folder's, or the output folder's where one is chosen.
void refuseUnwritableFolder(const std::string& output_folder) {
    const std::string folder = output_folder.empty() ? currentFolder() : output_folder;
    std::string why;
    if (canMakeFilesIn(folder, &why)) return;
    throw CopyError::ofFolder(
        folder,
        CopyError(output_folder.empty() ? kFolderNotWritable : kOutputFolderNotWritable, why));
}

}  // namespace

Losses lossesOf(const std::vector<UnreadPart>& unread) {
    Losses losses;
    if (unread.empty()) return losses;
    losses.detail = unread.front().detail;
    // Each kind in the order it was first met; the pages, from 1, each once.
    std::vector<std::optional<DocumentPart>> kinds;
    std::set<long long> pages;
    for (const auto& part : unread) {
        const auto kind = part.page >= 0 ? std::nullopt : std::optional(part.part);
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
        if (part.page >= 0) pages.insert(part.page + 1);
    }
    for (const auto& kind : kinds)
        losses.what.push_back(kind ? partReadInPart(partName(*kind))
                                   : pagesReadInPart({pages.begin(), pages.end()}));
    return losses;
}

void forEachName(const std::string& folder, const std::function<void(std::string_view)>& take) {
    try {
        forEachEntryName(folder, take);
    } catch (const SystemError& e) {
        throw CopyError::ofFolder(folder, CopyError(kFolderUnreadable, e.what()));
    }
}

std::vector<std::string> pdfNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    forEachName(folder, [&](std::string_view name) {
        if (hasPdfExtension(std::string(name))) names.emplace_back(name);
    });
    return names;
}

// ".pdf" in another case: the name a scanner or another system gives, which a run skips.
bool hasOtherCasePdfExtension(const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !hasPdfExtension(name) && hasPdfExtension(lowered);
}

FolderSurvey surveyFolder(const std::string& folder, const std::string& output_folder) {
    FolderSurvey survey;
    std::vector<std::string> pdfs;
    forEachName(folder, [&](std::string_view listed) {
        std::string name(listed);
        if (hasPdfExtension(name))
            pdfs.push_back(std::move(name));
        else if (hasOtherCasePdfExtension(name))
            ++survey.other_case;
    });
    survey.pdfs = static_cast<int>(pdfs.size());
    survey.earlier_copies = static_cast<int>(earlierCopies(pdfs).size());
    survey.output_is_here = isSameFolder(output_folder, folder);
    survey.writable = canMakeFilesIn(output_folder.empty() ? folder : output_folder);
    if (output_folder.empty() || survey.output_is_here || !survey.writable) return survey;
    // The copies a run would put in place of others already there, in any mode.
    std::set<std::string> copy_names;
    for (const auto& name : pdfs)
        for (StampMode mode :
             {StampMode::Text, StampMode::PageNumbers, StampMode::TextAndPageNumbers})
            copy_names.insert(withSuffix(name, textsFor(mode).suffix));
    try {
        forEachEntryName(output_folder, [&](std::string_view name) {
            survey.copies_replaced += copy_names.contains(std::string(name));
        });
    } catch (const SystemError&) {
        survey.writable = false;
    }
    return survey;
}

// Non-strict resolution: a dangling link still gets its reading line, then fails to open.
// A link that loops cannot be resolved at all; it too fails to open at its turn.
std::string inputFileOf(const std::string& name) { return resolvedPath(name); }

namespace {

// Copies the plan's files in its order, each with its own settings, announcing each to progress
// and printing its lines; at its turn, before its reading line, check may refuse a file by
// printing that line and throwing. A file whose name gives no number has no copy and no line of
// its own on standard output; it is told on err before the copies.
void copyPlanned(const RunPlan& plan, SourceSurveys& surveys, std::ostream& out, std::ostream& err,
                 RunProgress& progress, const std::function<void(const RunFile&)>& check = {}) {
    const std::vector<RunFile>& files = plan.files;
    const auto copied = [](const RunFile& f) { return !f.missing_number; };
    // Told first, so that a folder mended after its failure can take what is left.
    progress.planned(plan);
    if (std::any_of(files.begin(), files.end(), copied))
        refuseUnwritableFolder(plan.settings.options.output_folder);
    const ModeTexts& texts = textsFor(plan.mode);
    TemporarySweep sweep;
    // Before the first copy, so that a run that fails or is stopped has told them too.
    for (const RunFile& file : files)
        if (!copied(file))
            warn(err, progress, leftOutLine(file.name, file.missing_number->starts_with_date));

    const int n = static_cast<int>(std::count_if(files.begin(), files.end(), copied));
    int i = 0;
    for (const RunFile& file : files) {
        if (!copied(file)) continue;
        ++i;
        const std::string& name = file.name;
        if (progress.stopRequested()) throw RunStopped();
        progress.fileStarted(i, n, name);
        if (check) check(file);
        printLine(out, kReadingLine, name);
        SourceRead read = surveys.readAtItsTurn(name);
        const std::string input_file = read.file;
        long long pages_cut_off = 0;
        const auto unread = stampedCopy(std::move(read), outputFileOf(plan, name), file.settings,
                                        plan.mode, progress, &sweep, &pages_cut_off);
        warnOfLosses(err, progress, input_file, unread, pages_cut_off);
        const std::string copy_name = withSuffix(name, texts.suffix);
        warnAfterCopy(err, progress, file, copy_name, surveys);
        printLine(out, texts.after_file, copy_name);
        progress.fileCopied(i, file);
    }
    printLine(out, texts.closing);
}

// The PDFs listed now that were not when the run was first planned, less the copies of those
// that were: files added meanwhile, which a run taken up does not take.
std::vector<std::string> addedSince(const std::vector<std::string>& listed_then,
                                    const std::vector<std::string>& listed_now) {
    const std::set<std::string> then(listed_then.begin(), listed_then.end());
    std::vector<std::string> added;
    for (const auto& name : listed_now)
        if (!then.contains(name) && !sourceOfCopy(name, then)) added.push_back(name);
    return added;
}

}  // namespace

void run(const FormValues& form, std::ostream& out, std::ostream& err, RunProgress& progress) {
    keepFreedMemory();
    const ReturnFreedMemoryAtEnd return_freed_memory;
    // Listed once, before the first copy, so copies written by this run are not visited.
    SourceSurveys surveys(form.options.keep_page_size, out, progress);
    const auto plan = planRun(form, currentFolder(), surveys);
    if (!plan) return;
    // A setting's fault, not a file's: the message names the file and the field.
    if (plan->off_page) throw SettingsError(plan->off_page->message);
    copyPlanned(*plan, surveys, out, err, progress);
}

void runRest(const FormValues& form, const RunRest& rest, std::ostream& out, std::ostream& err,
             RunProgress& progress) {
    keepFreedMemory();
    const ReturnFreedMemoryAtEnd return_freed_memory;
    const std::vector<std::string> listed_now = pdfNamesIn(currentFolder());
    const std::set<std::string> present(listed_now.begin(), listed_now.end());
    SourceSurveys surveys(form.options.keep_page_size, out, progress);
    const auto plan = planRest(form, rest, present, surveys);
    if (!plan) return;
    if (plan->off_page) throw SettingsError(plan->off_page->message);
    for (const auto& name : rest.skipped) warn(err, progress, skippedLine(name));
    for (const RunFile& file : rest.files)
        if (!present.contains(file.name)) warn(err, progress, goneLine(file.name));
    if (const auto added = addedSince(rest.listed, listed_now); !added.empty())
        warn(err, progress, addedSinceLine(added.front(), static_cast<long long>(added.size())));
    // Numbers through the folder were given from the counts taken then: a file whose count is
    // another now would take numbers that do not fit it.
    copyPlanned(*plan, surveys, out, err, progress, [&](const RunFile& file) {
        if (!file.N || surveys.pageCount(file.name) == *file.N) return;
        printLine(out, kReadingLine, file.name);
        throw CopyError::ofFile(inputFileOf(file.name), CopyError(kChangedSinceCounted));
    });
}

void mainRest(const FormValues& form, const RunRest& rest, RunProgress& progress) {
    runRest(form, rest, std::cout, std::cerr, progress);
}

void run(const FormValues& form, std::ostream& out, RunProgress& progress) {
    run(form, out, std::cerr, progress);
}

void run(const FormValues& form, std::ostream& out) {
    RunProgress nobody_listens;
    run(form, out, nobody_listens);
}

void main(const FormValues& form, RunProgress& progress) { run(form, std::cout, progress); }

void main(const FormValues& form) { run(form, std::cout); }

}  // namespace morvane
