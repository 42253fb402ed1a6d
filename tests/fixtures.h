// Test fixtures: temporary folders, small generated PDFs, and the copies read back the way an
// independent reader (poppler, the qpdf tool) sees them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

#include "stamping/run_settings.h"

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

// A PDF written object by object, numbered from 1, object 1 its catalog, with a correct
// cross-reference table and trailer_keys in its trailer: what qpdf's writer would mend on its way.
std::string rawPdf(const std::vector<std::string>& objects, const std::string& trailer_keys = "");
// A stream object's text: its dictionary of keys and a /Length, and its data.
std::string pdfStream(const std::string& keys, const std::string& data);

// Writes a document a test has changed back over its file (through a temporary name, since
// qpdf may still be reading the original).
void rewritePdf(QPDF& pdf, const fs::path& file);

std::string contentsOf(const fs::path& file);
void writeBytes(const fs::path& file, const std::string& bytes);

// A stream's data as the file holds it, filters and all.
std::string rawData(QPDFObjectHandle stream);

// The names of a folder as the file system lists them: the order a run walks.
std::vector<std::string> listed(const fs::path& folder);

// The default settings with the page numbers far off the page, so that a copy's page can be
// compared with its source whole.
RunSettings stampOffPage();

// Stamps source's copy beside it, named as a run names it, and expects qpdf to find
// nothing wrong with it. Returns the copy's path.
fs::path checkedCopy(const fs::path& source, const RunSettings& settings,
                     StampMode mode = StampMode::PageNumbers);

// The page form that a page of a copy draws.
QPDFObjectHandle copiedForm(QPDF& copy, size_t page = 0);

// This process holds a copy in progress in folder open: an unnamed file there, or a named
// temporary where the file system has no unnamed files.
bool writingACopyIn(const fs::path& folder);
std::set<std::string> namesIn(const fs::path& folder);

struct CommandResult {
    int status;
    std::string output;  // standard output and standard error together
};
// Runs a shell command with a time limit, so a hanging reader fails the test instead.
CommandResult runCommand(const std::string& command, int timeout_seconds = 60);
std::string shellQuoted(const fs::path& path);

struct Word {
    int page;                       // 0-based
    double xMin, yMin, xMax, yMax;  // points, y from the top as poppler gives it
    std::string text;
};
struct TextLayout {
    std::vector<std::pair<double, double>> page_sizes;  // width, height in points
    std::vector<Word> words;
    std::vector<Word> wordsOnPage(int page) const;
};
// The words of a PDF with their boxes, as `pdftotext -bbox` reads them; reader_prefix goes
// before the command (NoFonts::prefix).
TextLayout readText(const fs::path& pdf, const std::string& reader_prefix = "");
// The word among words whose left edge lies at x points, if any.
const Word* wordAt(const std::vector<Word>& words, double x);

// The label's and the page number's default places: 170 mm and 105 mm from the left edge.
constexpr double kLabelX = 481.89, kNumberX = 297.64;
// Per page of a copy of writePdf's pages, what a reader finds at the source's word, at the
// label's default place and at the number's: {"Page1", "添付資料-1", "1"}, "" where nothing is.
std::vector<std::vector<std::string>> stampsOf(const fs::path& copy,
                                               const std::string& reader_prefix = "");

// A reader with no font of its own: an empty fontconfig, and poppler-data hidden in a mount
// namespace of its own where the system lets one be made (poppler-data holds CMaps, no glyphs,
// so a reader that has it still draws nothing without fonts). Its files live in scratch.
struct NoFonts {
    explicit NoFonts(const fs::path& scratch);
    std::string prefix;  // goes before a reader's command
    bool poppler_data_hidden = false;
};

// `qpdf --check` accepts the file without errors (warnings allowed only if allow_warnings).
bool qpdfCheckClean(const fs::path& pdf, std::string* report = nullptr);
int pageCount(const fs::path& pdf);

// A page rendered in gray, as a viewer shows it (its CropBox, annotations drawn).
struct Gray {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows from the top, 0 = black, 255 = white
    // Pixel x columns from the left, y rows from the bottom edge.
    int at(int x, int y) const { return pixels[static_cast<size_t>(height - 1 - y) * width + x]; }
};
enum class Renderer { Poppler, MuPdf };  // pdftoppm or mutool draw
std::string nameOf(Renderer renderer);
Gray render(const fs::path& pdf, int page, double dpi, const fs::path& scratch,
            Renderer renderer = Renderer::Poppler, const std::string& reader_prefix = "");

// The same page in colour, where a stamp's colour is to be seen.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows from the top, three bytes a pixel: red, green, blue
    // Pixel x columns from the left, y rows from the bottom edge.
    const uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
    }
};
Rgb renderRgb(const fs::path& pdf, int page, double dpi, const fs::path& scratch,
              Renderer renderer = Renderer::Poppler);

struct Difference {
    double mean = 0;          // levels of 255, over the compared area
    double ink_mismatch = 0;  // share of ink pixels (darker than 128 in either) off by > 64
    long ink = 0;             // ink pixels of the source in the compared area
    long marks_outside = 0;   // copy pixels darker than 240 beyond the source's page
    // Light marks count too (a yellow highlight is gray 227): pixels darker than 240 in either
    // image, and the share of them off by more than 32 levels.
    long marked = 0;
    double mark_mismatch = 0;
};
// Compares the source's page with the copy's lower-left region of the same size. Both are
// blurred, and each pixel is matched against the 3x3 neighbourhood of the other image (both
// ways), so a sub-pixel shift does not count but anything moved by more than a pixel does.
Difference compare(const Gray& source, const Gray& copy);

fs::path corpusDir();  // ../shared/corpus, or empty when absent
std::vector<fs::path> filesIn(const fs::path& folder);

constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace morvane::testing
