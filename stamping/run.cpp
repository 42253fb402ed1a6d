#include "stamping/run.h"

#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "stamping/bundle.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/stamped_copy.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

void printLine(std::ostream& out, std::string_view message, const std::string& name = {}) {
    std::string line(message);
    if (auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, name);
    out << line << '\n' << std::flush;
}

// glibc hands big freed blocks straight back to the kernel and trims the heap top on every free;
// a copy allocates and frees page-sized buffers by the thousand, so the run spent more time in
// page faults and TLB flushes than in its own work. Keeping freed memory for reuse costs nothing
// in peak memory, which is reached either way.
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// What was kept goes back to the system when the run ends, however it ends, so the window
// waiting for the next run does not sit on the memory of the largest file.
struct ReturnFreedMemoryAtEnd {
    ~ReturnFreedMemoryAtEnd() { malloc_trim(0); }
};

// Page numbers through the folder count every file's pages first. A file that cannot be counted
// ends the run as its copy would: its reading line, then its failure, and nothing written.
PageCounter pageCounter(const RunSettings& settings, std::ostream& out, RunProgress& progress) {
    if (!settings.options.pages_through) return {};
    return [&out, &progress](const std::string& name) {
        if (progress.stopRequested()) throw RunStopped();
        try {
            return sourcePageCount(inputFileOf(name));
        } catch (...) {
            printLine(out, "{}を読み込んでいます.", name);
            throw;
        }
    };
}

// Prints a warning on err as one line, even where a file name holds a line break; returns the
// line as printed.
std::string warn(std::ostream& err, std::string line) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    err << line << '\n' << std::flush;
    return line;
}

// One line on err for each part of the source the copy cannot show, passed on to progress too,
// then one for the pages its A4 pages cut off (which progress has been told already).
void warnOfLosses(std::ostream& err, RunProgress& progress, const std::string& input_file,
                  const std::vector<UnreadPart>& unread, long long pages_cut_off) {
    for (const auto& part : unread)
        progress.readInPart(warn(err, readInPartLine(input_file, part.page + 1, part.detail)));
    if (pages_cut_off > 0) warn(err, cutOffLine(input_file, pages_cut_off));
}

}  // namespace

bool hasPdfExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    if (name.find_first_not_of('.') >= dot) return false;  // only dots before the last dot
    return name.compare(dot, std::string::npos, ".pdf") == 0;
}

// Listed with readdir: the names are all a run needs, where a directory_iterator builds a path
// of each entry.
template <typename Take>
void forEachName(const fs::path& folder, Take take) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        throw CopyError::ofFolder(folder.native(),
                                  CopyError("フォルダを読めません", std::strerror(errno)));
    while (const dirent* entry = readdir(dir.get())) take(std::string_view(entry->d_name));
}

std::vector<std::string> pdfNamesIn(const fs::path& folder) {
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

std::optional<std::string> sourceOfCopy(const std::string& name,
                                        const std::set<std::string>& pdf_names) {
    for (StampMode mode :
         {StampMode::Text, StampMode::PageNumbers, StampMode::TextAndPageNumbers}) {
        const std::string_view suffix = textsFor(mode).suffix;
        if (!name.ends_with(suffix)) continue;
        std::string source = name.substr(0, name.size() - suffix.size()) + ".pdf";
        if (pdf_names.contains(source)) return source;
    }
    return std::nullopt;
}

FolderSurvey surveyFolder(const fs::path& folder) {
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
    return survey;
}

std::string withSuffix(const std::string& name, std::string_view suffix) {
    std::string base = name;
    if (base.ends_with(".pdf")) base.resize(base.size() - 4);
    return base + std::string(suffix);
}

// Non-strict resolution: a dangling link still gets its reading line, then fails to open.
// A link that loops cannot be resolved at all; it too fails to open at its turn.
std::string inputFileOf(const std::string& name) {
    std::error_code loop;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(name), loop);
    return (loop ? fs::absolute(name) : resolved).native();
}

void run(const FormValues& form, std::ostream& out, std::ostream& err, RunProgress& progress) {
    const RunSettings settings = toRunSettings(form);
    const auto mode = stampModeFor(form.Val1, form.Val2);
    if (!mode) return;
    keepFreedMemory();
    const ReturnFreedMemoryAtEnd return_freed_memory;
    const ModeTexts& texts = textsFor(*mode);

    // Listed once, before the first copy, so copies written by this run are not visited.
    const std::vector<RunFile> files =
        filesOfRun(pdfNamesIn(fs::current_path()), settings, pageCounter(settings, out, progress));
    TemporarySweep sweep;

    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i) {
        const std::string& name = files[i].name;
        if (progress.stopRequested()) throw RunStopped();
        progress.fileStarted(i + 1, n, name);
        const std::string input_file = inputFileOf(name);
        const std::string output_file = withSuffix(input_file, texts.suffix);
        printLine(out, "{}を読み込んでいます.", name);
        long long pages_cut_off = 0;
        const auto unread = stampedCopy(input_file, output_file, files[i].settings, *mode, progress,
                                        &sweep, &pages_cut_off);
        warnOfLosses(err, progress, input_file, unread, pages_cut_off);
        printLine(out, texts.after_file, withSuffix(name, texts.suffix));
        progress.fileCopied(i + 1, files[i]);
    }
    printLine(out, texts.closing);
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
