#include "stamping/pdf/source_document.h"

#include <algorithm>
#include <map>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <utility>

#include "stamping/pdf/source_reader.h"

namespace morvane {

namespace {

// What qpdf's recovery falls back on when it can read none of the file's own trailers (one was
// cut off, or holds a broken string): an empty trailer after everything of the file's own, so
// that the catalog can then be looked for among the objects recovered.
constexpr const char* kFallbackTrailer = "\ntrailer\n<< >>\n";

std::unique_ptr<QPDF> openWith(const std::string& input_file, std::string tail) {
    auto src = std::make_unique<QPDF>();
    src->setSuppressWarnings(true);  // repairs are reported by qpdf; they are not ours to print
    src->processInputSource(openForReading(input_file, std::move(tail)));
    return src;
}

// A trailer that leads to no catalog gets the one the file holds, as viewers find it (and as
// later qpdf releases do): the last object of type /Catalog. False when there is none.
bool adoptCatalog(QPDF& src) {
    if (src.getTrailer().getKey("/Root").isDictionary()) return true;
    QPDFObjectHandle catalog;
    for (auto& object : src.getAllObjects()) {
        try {
            if (object.isDictionaryOfType("/Catalog")) catalog = object;
        } catch (const std::exception&) {
            // an object qpdf cannot read is no catalog
        }
    }
    if (!catalog.isInitialized()) return false;
    src.getTrailer().replaceKey("/Root", catalog);
    return true;
}

// Where an object begins in the file: its offset, or, inside an object stream, the stream's
// offset and its place there.
std::pair<qpdf_offset_t, int> filePosition(const QPDFXRefEntry& entry,
                                           const std::map<QPDFObjGen, QPDFXRefEntry>& xref) {
    if (entry.getType() == 1) return {entry.getOffset(), 0};
    const auto stream = xref.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
    const qpdf_offset_t at =
        stream != xref.end() && stream->second.getType() == 1 ? stream->second.getOffset() : 0;
    return {at, entry.getObjStreamIndex() + 1};
}

std::vector<QPDFObjectHandle> pageObjectsInFileOrder(QPDF& src) {
    const auto xref = src.getXRefTable();
    std::vector<std::pair<std::pair<qpdf_offset_t, int>, QPDFObjectHandle>> found;
    for (const auto& [og, entry] : xref) {
        auto object = src.getObject(og);
        try {
            if (!object.isDictionaryOfType("/Page")) continue;
        } catch (const std::exception&) {
            continue;
        }
        found.emplace_back(filePosition(entry, xref), object);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QPDFObjectHandle> pages;
    for (auto& [at, page] : found) pages.push_back(page);
    return pages;
}

// Puts node's kids on due when it is an inner node of the page tree, one not read before; false
// when it is a leaf, as far as it can be read.
bool readKids(QPDFObjectHandle node, std::set<QPDFObjGen>& nodes_read,
              std::vector<QPDFObjectHandle>& due) {
    try {
        // Only keys that are there are asked for: qpdf makes a new object for each one missing.
        if (!node.isDictionary() || !node.hasKey("/Kids")) return false;
        if (!nodes_read.insert(node.getObjGen()).second) return true;
        auto kids = node.getKey("/Kids");
        if (kids.isArray())
            for (int k = kids.getArrayNItems(); k-- > 0;) due.push_back(kids.getArrayItem(k));
    } catch (const std::exception&) {
        return false;  // what qpdf cannot read is left for sourcePages to judge
    }
    return true;
}

}  // namespace

std::unique_ptr<QPDF> openSource(const std::string& input_file) {
    try {
        auto src = openWith(input_file, "");
        if (!adoptCatalog(*src)) src->getRoot();  // fails with qpdf's own account
        return src;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_damaged_pdf) throw;
        try {
            auto src = openWith(input_file, kFallbackTrailer);
            if (adoptCatalog(*src)) return src;
        } catch (const std::exception&) {
            // the first account of the damage is the one worth reporting
        }
        throw;
    }
}

std::vector<QPDFPageObjectHelper> sourcePages(QPDF& src) {
    auto pages = QPDFPageDocumentHelper(src).getAllPages();
    if (!pages.empty()) return pages;
    // A repair can lose the page tree and keep the pages: viewers then show the page objects
    // they find, and a copy of one blank page would report a loss as a success.
    const auto found = pageObjectsInFileOrder(src);
    if (found.empty()) return pages;
    auto tree = src.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    for (auto page : found) {
        // What a page inherited from the part of its tree that is left, it keeps.
        QPDFPageObjectHelper helper(page);
        for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"}) {
            if (page.hasKey(key)) continue;
            auto inherited = helper.getAttribute(key, false);
            if (!inherited.isNull()) page.replaceKey(key, inherited);
        }
        page.replaceKey("/Parent", tree);
    }
    tree.replaceKey("/Kids", QPDFObjectHandle::newArray(found));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(found.size())));
    src.getRoot().replaceKey("/Pages", tree);
    src.updateAllPagesCache();
    return QPDFPageDocumentHelper(src).getAllPages();
}

void readPageTree(QPDF& src, const std::function<void(long long j, long long N)>& read) {
    auto root = src.getRoot();
    if (!root.hasKey("/Pages")) return;
    auto tree = root.getKey("/Pages");
    auto count = tree.isDictionary() && tree.hasKey("/Count") ? tree.getKey("/Count")
                                                              : QPDFObjectHandle::newNull();
    const long long N = count.isInteger() ? std::max(0LL, count.getIntValue()) : 0;
    const long long step = std::max(1LL, N / 100);
    long long j = 0;
    // A stack of its own, not recursion: a tree nested a hundred thousand deep is a valid file.
    std::vector<QPDFObjectHandle> due{tree};
    std::set<QPDFObjGen> nodes_read;
    while (!due.empty()) {
        auto node = due.back();
        due.pop_back();
        if (!readKids(node, nodes_read, due) && ++j % step == 0 && j <= N) read(j, N);
    }
    if (N > 0) read(N, N);
}

}  // namespace morvane
