/*
 * Makes the tests' input files, runs outside PDF tools on the results and turns their output into
 * values a test can compare. Commands pass through runCommand, which sets a time limit and merges
 * both output streams; paths put into them go through shellQuoted first. Text comes back through
 * readText, on which stampsOf builds, and images through renderedBytes, from which render and
 * renderRgb make the pictures that compare and the tests read. Files made on the way lie in a
 * scratch folder the caller owns, which has to outlive their use.
 */
#include "tests/fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "stamping/bundle/file_names.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/run.h"

namespace morvane::testing {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's in place, so it needs a string it may change.
    std::string templ = (fs::temp_directory_path() / "morvane-test-XXXXXX").native();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

TempDir::~TempDir() {
    // An entry gets its mode back before increment steps into it, so a folder a test had closed
    // can still be walked. Errors go into ec because a destructor must not throw.
    std::error_code ec;
    // Undo read-only modes a test may have set, so the folder can go.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != end(it);
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// The initialiser notes the old folder before the body moves. The working folder belongs to the
// whole process, so relative paths in other threads shift too.
ChangeDir::ChangeDir(const fs::path& to) : previous(fs::current_path()) { fs::current_path(to); }
ChangeDir::~ChangeDir() { fs::current_path(previous); }

void writePdf(const fs::path& file, int pages, double width, double height,
              const std::string& extra_page_keys) {
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object serves all the pages; their resources refer to it.
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < pages; ++i) {
        auto page =
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " " +
                                    std::to_string(height) + "] " + extra_page_keys + " >>");
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", font}}));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream("BT /F1 12 Tf 72 400 Td (Page" +
                                                   std::to_string(i + 1) + ") Tj ET\n"));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, file.c_str());
    // A fixed /ID instead of a generated one, so that equal arguments give equal bytes.
    writer.setStaticID(true);
    writer.write();
}

std::string rawPdf(const std::vector<std::string>& objects, const std::string& trailer_keys) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The length so far is the byte offset of the next object: the header takes 9 bytes, so
        // object 1 starts at 9.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Entry 0 heads the list of free objects, which is why the count here and /Size below are one
    // more than the objects given.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        const std::string n = std::to_string(at);
        // A cross-reference entry must be exactly 20 bytes: offset 9 becomes "0000000009",
        // followed by the ten bytes of " 00000 n \n".
        pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           trailer_keys + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string pdfStream(const std::string& keys, const std::string& data) {
    // /Length counts the data alone; the line break before endstream is not part of it.
    return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

void rewritePdf(QPDF& pdf, const fs::path& file) {
    const std::string rewritten = file.native() + ".tmp";
    QPDFWriter writer(pdf, rewritten.c_str());
    writer.write();
    fs::rename(rewritten, file);
}

RunSettings stampOffPage() {
    RunSettings s = toRunSettings(FormValues{});
    s.x2 = -5000;
    s.y2 = -5000;
    return s;
}

// EXPECT lets the test go on after a failed check, so the path is returned either way and the
// report shows what qpdf found.
fs::path checkedCopy(const fs::path& source, const RunSettings& settings, StampMode mode) {
    const fs::path copy = withSuffix(source.native(), textsFor(mode).suffix);
    stampedCopy(source.native(), copy.native(), settings, mode);
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
    return copy;
}

// A page index past the end throws from at().
QPDFObjectHandle copiedForm(QPDF& copy, size_t page) {
    return QPDFPageDocumentHelper(copy)
        .getAllPages()
        .at(page)
        .getObjectHandle()
        .getKey("/Resources")
        .getKey("/XObject")
        .getKey("/Fx0");
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string rawData(QPDFObjectHandle stream) {
    const auto raw = stream.getRawStreamData();
    return {reinterpret_cast<char*>(raw->getBuffer()), raw->getSize()};
}

std::vector<std::string> listed(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

// Looks through this process's open descriptors under /proc, so it works on Linux alone. The
// kernel shows resolved paths, so folder must be absolute and without symbolic links to match.
bool writingACopyIn(const fs::path& folder) {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        // A descriptor may close between the listing and this call; the error then leaves an empty
        // target, which matches nothing.
        const std::string target = fs::read_symlink(fd.path(), gone).native();
        // The added slash keeps a folder "/tmp/a" from matching files in "/tmp/ab". Linux appends
        // " (deleted)" to the target of a file that has no name.
        if (target.starts_with(folder.native() + "/") &&
            (target.ends_with(" (deleted)") || target.find("/.morvane-") != std::string::npos))
            return true;
    }
    return false;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

std::string shellQuoted(const fs::path& path) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path.native()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CommandResult runCommand(const std::string& command, int timeout_seconds) {
    // The command is quoted whole for an inner sh, so the time limit covers pipelines and prefixes
    // as well. When time runs out, timeout exits with 124, which callers see as an ordinary
    // nonzero status.
    const std::string full =
        "timeout " + std::to_string(timeout_seconds) + " sh -c " + shellQuoted(command) + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string output;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    // The pipe is read to its end first: closing it early could kill a command that is still
    // writing. An end by signal has no exit code and is given as -1.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

namespace {

std::string unescapeXml(std::string s) {
    // &amp; comes last: replaced first, it would turn "&amp;lt;" into "&lt;" and the next step
    // into "<", though the text meant is "&lt;".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : entities)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, strlen(from), to);
    return s;
}

// Reads the 8-bit PGM (gray) or PPM (colour) both renderers write.
std::vector<uint8_t> readNetpbm(const std::string& bytes, const char* magic_wanted, int& width,
                                int& height) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixels whose value happens to be that of a space or line break.
    in.get();
    if (magic != magic_wanted || maxval != 255)
        throw std::runtime_error("unexpected image from a renderer");
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * (magic == "P6" ? 3 : 1));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return pixels;
}

Gray readPgm(const std::string& bytes) {
    Gray g;
    g.pixels = readNetpbm(bytes, "P5", g.width, g.height);
    return g;
}

// The page rendered into scratch, as PGM or PPM; returns the image file's bytes.
std::string renderedBytes(const fs::path& pdf, int page, double dpi, const fs::path& scratch,
                          Renderer renderer, bool colour, const std::string& reader_prefix = "") {
    // A later render into the same scratch folder overwrites this file, so its bytes are read
    // before returning.
    const fs::path out = scratch / (colour ? "render.ppm" : "render.pgm");
    const std::string p = std::to_string(page);
    // pdftoppm adds the extension itself and so is given the path without it, while mutool takes
    // the full name. With -singlefile no page number is added to the name, which would then not be
    // the one read below. Both tools count pages from 1, unlike Word::page.
    const std::string command =
        renderer == Renderer::Poppler
            ? std::string("pdftoppm ") + (colour ? "" : "-gray ") + "-cropbox -singlefile -r " +
                  std::to_string(dpi) + " -f " + p + " -l " + p + " " + shellQuoted(pdf) + " " +
                  shellQuoted(out.parent_path() / out.stem())
            : std::string("mutool draw -q -c ") + (colour ? "rgb" : "gray") + " -r " +
                  std::to_string(dpi) + " -o " + shellQuoted(out) + " " + shellQuoted(pdf) + " " +
                  p;
    const auto result = runCommand(reader_prefix + command);
    if (result.status != 0) throw std::runtime_error("rendering failed: " + result.output);
    return contentsOf(out);
}

// The image under a 3x3 box blur, which evens out hairlines and resampled scans that fall
// differently on the pixel grid when the page sits at a fraction of a pixel elsewhere.
Gray blurred(const Gray& g) {
    Gray out = g;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            // n counts the neighbours inside the image, 9 in the middle and 4 in a corner, so the
            // borders are not darkened by pixels that do not exist.
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && y + dy >= 0 && x + dx < g.width && y + dy < g.height) {
                        sum += g.at(x + dx, y + dy);
                        ++n;
                    }
            // at() counts rows from the bottom but pixels are stored from the top, hence the
            // flipped row.
            out.pixels[static_cast<size_t>(g.height - 1 - y) * g.width + x] =
                static_cast<uint8_t>(sum / n);
        }
    return out;
}

}  // namespace

std::string nameOf(Renderer renderer) {
    return renderer == Renderer::Poppler ? "poppler" : "MuPDF";
}

Gray render(const fs::path& pdf, int page, double dpi, const fs::path& scratch, Renderer renderer,
            const std::string& reader_prefix) {
    return readPgm(renderedBytes(pdf, page, dpi, scratch, renderer, false, reader_prefix));
}

Rgb renderRgb(const fs::path& pdf, int page, double dpi, const fs::path& scratch,
              Renderer renderer) {
    Rgb image;
    image.pixels = readNetpbm(renderedBytes(pdf, page, dpi, scratch, renderer, true), "P6",
                              image.width, image.height);
    return image;
}

Difference compare(const Gray& sharp_source, const Gray& sharp_copy) {
    const Gray source = blurred(sharp_source), copy = blurred(sharp_copy);
    // at() has its origin at the lower left, so cropping both to the smaller size keeps that
    // corner aligned, and what a larger copy adds above or to the right is left out here.
    const int w = std::min(source.width, copy.width), h = std::min(source.height, copy.height);
    auto nearest = [&](const Gray& other, int x, int y, int value) {
        int best = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h)
                    best = std::min(best, std::abs(value - other.at(nx, ny)));
            }
        return best;
    };
    Difference d;
    double total = 0;
    long ink = 0, ink_off = 0, marked_off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int s = source.at(x, y), c = copy.at(x, y);
            // Both directions are needed. At the edge of a mark found only in the copy, the
            // source's white finds white one pixel on and gives 0; the copy's gray finds nothing
            // like it in the source and gives the real difference.
            const int diff = std::max(nearest(copy, x, y, s), nearest(source, x, y, c));
            total += diff;
            // Ink is told from the sharp images, since blurring lifts thin strokes over the
            // threshold: a black line one pixel wide on white becomes 6 * 255 / 9 = 170.
            const bool source_ink = sharp_source.at(x, y) < 128;
            if (source_ink) ++d.ink;
            if (source_ink || sharp_copy.at(x, y) < 128) {
                ++ink;
                if (diff > 64) ++ink_off;
            }
            if (sharp_source.at(x, y) < 240 || sharp_copy.at(x, y) < 240) {
                ++d.marked;
                if (diff > 32) ++marked_off;
            }
        }
    d.mean = total / (static_cast<double>(w) * h);
    // Without ink in either image the share is 0, not a division by zero, so two blank pages count
    // as matching; d.ink tells a test whether there was something to compare.
    d.ink_mismatch = ink ? static_cast<double>(ink_off) / ink : 0;
    d.mark_mismatch = d.marked ? static_cast<double>(marked_off) / d.marked : 0;
    // One pixel of slack at the source page's edges, where anti-aliasing may spill over.
    for (int y = 0; y < copy.height; ++y)
        for (int x = 0; x < copy.width; ++x)
            if ((x > source.width || y > source.height) && sharp_copy.at(x, y) < 240)
                ++d.marks_outside;
    return d;
}

std::vector<Word> TextLayout::wordsOnPage(int page) const {
    std::vector<Word> out;
    for (const auto& w : words)
        if (w.page == page) out.push_back(w);
    return out;
}

TextLayout readText(const fs::path& pdf, const std::string& reader_prefix) {
    const auto result = runCommand(reader_prefix + "pdftotext -bbox " + shellQuoted(pdf) + " -");
    if (result.status != 0) throw std::runtime_error("pdftotext failed: " + result.output);
    TextLayout layout;
    static const std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    // The text may be matched up to the next "<" because a literal one arrives escaped;
    // unescapeXml restores it afterwards.
    static const std::regex word_re(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    size_t pos = 0;
    const std::string& xml = result.output;
    while (true) {
        const size_t page_at = xml.find("<page ", pos);
        if (page_at == std::string::npos) break;
        const size_t page_end = xml.find("</page>", page_at);
        // Words are searched within one page's slice, which ties them to that page. Messages the
        // reader printed lie outside the tags looked for and are passed over.
        const std::string page_xml = xml.substr(page_at, page_end - page_at);
        std::smatch m;
        std::regex_search(page_xml, m, page_re);
        layout.page_sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
        // The size was just added, so the last index is this page's. A page without words still
        // has its entry in page_sizes.
        const int index = static_cast<int>(layout.page_sizes.size()) - 1;
        for (std::sregex_iterator it(page_xml.begin(), page_xml.end(), word_re), end; it != end;
             ++it)
            layout.words.push_back({index, std::stod((*it)[1]), std::stod((*it)[2]),
                                    std::stod((*it)[3]), std::stod((*it)[4]),
                                    unescapeXml((*it)[5])});
        pos = page_end;
    }
    return layout;
}

// Compares the left edge alone, to within 0.1 point, and the first match wins whatever its height
// on the page. The pointer leads into words, which must outlive it.
const Word* wordAt(const std::vector<Word>& words, double x) {
    for (const auto& w : words)
        if (std::abs(w.xMin - x) < 0.1) return &w;
    return nullptr;
}

std::vector<std::vector<std::string>> stampsOf(const fs::path& copy,
                                               const std::string& reader_prefix) {
    const auto layout = readText(copy, reader_prefix);
    std::vector<std::vector<std::string>> pages;
    for (size_t i = 0; i < layout.page_sizes.size(); ++i) {
        const auto words = layout.wordsOnPage(static_cast<int>(i));
        // 72 is where writePdf starts its text. The pointers lead into the local words, so the
        // texts are copied out before the next page.
        const Word *source = wordAt(words, 72), *label = wordAt(words, kLabelX),
                   *number = wordAt(words, kNumberX);
        pages.push_back(
            {source ? source->text : "", label ? label->text : "", number ? number->text : ""});
    }
    return pages;
}

NoFonts::NoFonts(const fs::path& scratch) {
    const fs::path config = scratch / "no-fonts.conf", empty = scratch / "no-poppler-data",
                   hide = scratch / "hide-poppler-data.sh";
    writeBytes(config, "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" +
                           (scratch / "fontconfig-cache").native() + "</cachedir></fontconfig>\n");
    fs::create_directories(empty);
    // The script mounts the empty folder over poppler's data if that exists, then becomes the
    // command it was given. A failed mount exits with 97, so the reader never runs with the data
    // in view.
    writeBytes(hide, "#!/bin/sh\n[ ! -d /usr/share/poppler ] || mount --bind " +
                         shellQuoted(empty) + " /usr/share/poppler || exit 97\nexec \"$@\"\n");
    fs::permissions(hide, fs::perms::owner_all);
    const std::string no_fontconfig = "env FONTCONFIG_FILE=" + shellQuoted(config) + " ";
    // unshare gives the command its own user and mount namespaces: it may mount without being
    // root, and the rest of the system does not see the mount.
    const std::string hidden = "unshare -rm " + shellQuoted(hide) + " " + no_fontconfig;
    // A trial with "true" shows whether the system allows this; if not, the prefix falls back to
    // hiding the fonts alone, and tests can tell by the flag.
    poppler_data_hidden = runCommand(hidden + "true").status == 0;
    prefix = poppler_data_hidden ? hidden : no_fontconfig;
}

bool qpdfCheckClean(const fs::path& pdf, std::string* report) {
    // qpdf exits with 3 when it has only warnings, so a file with warnings fails here as well.
    const auto result = runCommand("qpdf --check " + shellQuoted(pdf));
    if (report) *report = result.output;
    return result.status == 0;
}

int pageCount(const fs::path& pdf) {
    const auto result = runCommand("qpdf --show-npages " + shellQuoted(pdf));
    // A nonzero exit gives -1, which no real page count can equal.
    return result.status == 0 ? std::stoi(result.output) : -1;
}

fs::path corpusDir() {
    const fs::path dir = MORVANE_CORPUS_DIR;
    // The canonical path is absolute, so it still holds after a ChangeDir.
    return fs::is_directory(dir) ? fs::canonical(dir) : fs::path();
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Directory order differs between file systems; sorting gives a steady order. Subfolders are
    // listed too.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace morvane::testing
