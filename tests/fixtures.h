// Test fixtures: temporary folders, small generated PDFs, and the copies read back the way an
// independent reader (poppler, the qpdf tool) sees them.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

class QPDF;

namespace morvane::testing {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path path;
};

// Runs the working folder inside a scope.
struct ChangeDir {
    explicit ChangeDir(const fs::path& to);
    ~ChangeDir();
    fs::path previous;
};

// A PDF of `pages` pages of width x height points, page i showing "Page<i+1>" in Helvetica at
// (72, 400). extra_page_keys is PDF dictionary text merged into every page ("/Rotate 90").
void writePdf(const fs::path& file, int pages, double width = 595.28, double height = 841.89,
              const std::string& extra_page_keys = "");

// Writes a document a test has changed back over its file (through a temporary name, since
// qpdf may still be reading the original).
void rewritePdf(QPDF& pdf, const fs::path& file);

std::string contentsOf(const fs::path& file);
std::set<std::string> namesIn(const fs::path& folder);

struct CommandResult {
    int status;
    std::string output;  // standard output and standard error together
};
// Runs a shell command with a time limit, so a hanging reader fails the test instead.
CommandResult runCommand(const std::string& command, int timeout_seconds = 60);
std::string shellQuoted(const fs::path& path);

struct Word {
    int page;  // 0-based
    double xMin, yMin, xMax, yMax;  // points, y from the top as poppler gives it
    std::string text;
};
struct TextLayout {
    std::vector<std::pair<double, double>> page_sizes;  // width, height in points
    std::vector<Word> words;
    std::vector<Word> wordsOnPage(int page) const;
};
// The words of a PDF with their boxes, as `pdftotext -bbox` reads them.
TextLayout readText(const fs::path& pdf);

// `qpdf --check` accepts the file without errors (warnings allowed only if allow_warnings).
bool qpdfCheckClean(const fs::path& pdf, std::string* report = nullptr);
int pageCount(const fs::path& pdf);

fs::path corpusDir();  // ../shared/corpus, or empty when absent
std::vector<fs::path> filesIn(const fs::path& folder);

constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace morvane::testing
