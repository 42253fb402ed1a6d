#include "tests/fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace morvane::testing {

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "morvane-test-XXXXXX").native();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Undo read-only modes a test may have set, so the folder can go.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != end(it); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

ChangeDir::ChangeDir(const fs::path& to) : previous(fs::current_path()) { fs::current_path(to); }
ChangeDir::~ChangeDir() { fs::current_path(previous); }

void writePdf(const fs::path& file, int pages, double width, double height,
              const std::string& extra_page_keys) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < pages; ++i) {
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " +
                                            std::to_string(width) + " " + std::to_string(height) +
                                            "] " + extra_page_keys + " >>");
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", font}}));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream("BT /F1 12 Tf 72 400 Td (Page" +
                                                   std::to_string(i + 1) + ") Tj ET\n"));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, file.c_str());
    writer.setStaticID(true);
    writer.write();
}

void rewritePdf(QPDF& pdf, const fs::path& file) {
    const std::string rewritten = file.native() + ".tmp";
    QPDFWriter writer(pdf, rewritten.c_str());
    writer.write();
    fs::rename(rewritten, file);
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

std::string shellQuoted(const fs::path& path) {
    std::string q = "'";
    for (char c : path.native()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CommandResult runCommand(const std::string& command, int timeout_seconds) {
    const std::string full =
        "timeout " + std::to_string(timeout_seconds) + " sh -c " + shellQuoted(command) + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string output;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

namespace {

std::string unescapeXml(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : entities)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, strlen(from), to);
    return s;
}

}  // namespace

std::vector<Word> TextLayout::wordsOnPage(int page) const {
    std::vector<Word> out;
    for (const auto& w : words)
        if (w.page == page) out.push_back(w);
    return out;
}

TextLayout readText(const fs::path& pdf) {
    const auto result = runCommand("pdftotext -bbox " + shellQuoted(pdf) + " -");
    if (result.status != 0) throw std::runtime_error("pdftotext failed: " + result.output);
    TextLayout layout;
    static const std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const std::regex word_re(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    size_t pos = 0;
    const std::string& xml = result.output;
    while (true) {
        const size_t page_at = xml.find("<page ", pos);
        if (page_at == std::string::npos) break;
        const size_t page_end = xml.find("</page>", page_at);
        const std::string page_xml = xml.substr(page_at, page_end - page_at);
        std::smatch m;
        std::regex_search(page_xml, m, page_re);
        layout.page_sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
        const int index = static_cast<int>(layout.page_sizes.size()) - 1;
        for (std::sregex_iterator it(page_xml.begin(), page_xml.end(), word_re), end; it != end; ++it)
            layout.words.push_back({index, std::stod((*it)[1]), std::stod((*it)[2]),
                                    std::stod((*it)[3]), std::stod((*it)[4]),
                                    unescapeXml((*it)[5])});
        pos = page_end;
    }
    return layout;
}

bool qpdfCheckClean(const fs::path& pdf, std::string* report) {
    const auto result = runCommand("qpdf --check " + shellQuoted(pdf));
    if (report) *report = result.output;
    return result.status == 0;
}

int pageCount(const fs::path& pdf) {
    const auto result = runCommand("qpdf --show-npages " + shellQuoted(pdf));
    return result.status == 0 ? std::stoi(result.output) : -1;
}

fs::path corpusDir() {
    const fs::path dir = MORVANE_CORPUS_DIR;
    return fs::is_directory(dir) ? fs::canonical(dir) : fs::path();
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace morvane::testing
