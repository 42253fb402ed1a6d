#include "stamping/pdf/source_document.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <string_view>
#include <utility>

#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/source_reader.h"

namespace morvane {

namespace {

// What qpdf's recovery falls back on when it can read none of the file's own trailers (one was
// cut off, or holds a broken string): an empty trailer after everything of the file's own, so
// that the catalog can then be looked for among the objects recovered.
constexpr const char* kFallbackTrailer = "\ntrailer\n<< >>\n";
// The last resort, where the file's cross-reference data misleads qpdf's repair (it marks objects
// that are there as free, and qpdf's repair keeps them so): the same trailer and a start of the
// cross-reference data that points at nothing, so that qpdf finds every object by scanning the
// file, as viewers do.
constexpr const char* kObjectsAlone = "\ntrailer\n<< >>\nstartxref\n0\n%%EOF\n";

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

}  // namespace

std::unique_ptr<QPDF> openSource(const std::string& input_file) {
    try {
        auto src = openWith(input_file, "");
        if (!adoptCatalog(*src)) src->getRoot();  // fails with qpdf's own account
        return src;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_damaged_pdf) throw;
        for (const char* tail : {kFallbackTrailer, kObjectsAlone}) {
            try {
                auto src = openWith(input_file, tail);
                if (adoptCatalog(*src)) return src;
            } catch (const std::exception&) {
                // the first account of the damage is the one worth reporting
            }
        }
        throw;
    }
}

namespace {

// "object 5 0" or "object 5/0" at the start of text: the object, and where its mention ends.
std::optional<std::pair<QPDFObjGen, size_t>> objectAtStart(std::string_view text) {
    constexpr std::string_view prefix = "object ";
    if (!text.starts_with(prefix)) return std::nullopt;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    int obj = 0, gen = 0;
    auto [p, e1] = std::from_chars(begin + prefix.size(), end, obj);
    if (e1 != std::errc() || p == end || (*p != ' ' && *p != '/')) return std::nullopt;
    auto [q, e2] = std::from_chars(p + 1, end, gen);
    if (e2 != std::errc()) return std::nullopt;
    return std::pair{QPDFObjGen(obj, gen), static_cast<size_t>(q - begin)};
}

std::string objectText(QPDFObjGen og) { return "object " + og.unparse(' '); }

}  // namespace

// qpdf names the object a warning is about either as where it was reading ("object 5 0") or at
// the start of its account ("object 5/0: error reading object: ..."). Only accounts of damage
// are kept: qpdf also warns when code asks a null for a key, which tells nothing of the file.
void ReadWarnings::collect() {
    for (const auto& w : src_.getWarnings()) {
        if (w.getErrorCode() != qpdf_e_damaged_pdf) continue;
        std::string account = w.getMessageDetail();
        if (w.getObject().empty() && account == "Attempting to reconstruct cross-reference table")
            rebuilt_ = true;
        std::optional<QPDFObjGen> og;
        if (auto at = objectAtStart(w.getObject()); at && at->second == w.getObject().size()) {
            og = at->first;
        } else if (auto named = objectAtStart(account)) {
            og = named->first;
            account.erase(0, named->second);
            account.erase(0, account.find_first_not_of(": "));
        }
        if (og) accounts_.try_emplace(*og, std::move(account));
    }
}

std::optional<std::string> ReadWarnings::unread(QPDFObjGen og) {
    collect();
    if (accounts_.count(og) == 0 && !rebuilt_) return std::nullopt;
    return describe(og, "not found in the file");
}

std::string ReadWarnings::describe(QPDFObjGen og, const std::string& otherwise) {
    collect();
    const auto account = accounts_.find(og);
    return objectText(og) + ": " + (account != accounts_.end() ? account->second : otherwise);
}

namespace {

// Takes out of the page tree's /Kids what can be no page: a direct value that is no dictionary,
// such as the number and the stray word qpdf reads where "20 0 R" was damaged into "20 0R". qpdf
// would make a blank page of each; viewers and later qpdf releases pass over them. Reads every
// node and page of the tree on its way, telling read as it goes; a tree that loops is read once.
void removeNonPages(QPDF& src, ReadWarnings& warnings, std::vector<UnreadPart>& unread,
                    const PagesRead& read) {
    auto tree = src.getRoot().getKey("/Pages");
    auto count = tree.isDictionary() && tree.hasKey("/Count") ? tree.getKey("/Count")
                                                              : QPDFObjectHandle::newNull();
    const long long N = read && count.isInteger() ? std::max(0LL, count.getIntValue()) : 0;
    const long long step = std::max(1LL, N / 100);
    long long j = 0;  // the leaves read: pages, and items of /Kids that are no page
    // A stack of its own, not recursion: a tree nested a hundred thousand deep is a valid file.
    std::vector<QPDFObjectHandle> nodes{tree};
    std::set<QPDFObjGen> seen;
    while (!nodes.empty()) {
        auto node = nodes.back();
        nodes.pop_back();
        if (!node.isDictionary() || !node.hasKey("/Kids")) continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;  // a loop
        auto kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        bool removed = false;
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
            auto kid = kids.getArrayItem(i);
            if (!kid.isIndirect() && !kid.isDictionary()) {
                kids.eraseItem(i);
                removed = true;
            } else if (kid.isDictionary() && kid.hasKey("/Kids")) {
                nodes.push_back(kid);
                continue;
            }
            if (++j % step == 0 && j <= N) read(j, N);
        }
        if (removed)
            unread.push_back({-1, node.isIndirect() ? warnings.describe(node.getObjGen(),
                                                                        "a /Kids item is no page")
                                                    : "page tree: a /Kids item is no page"});
    }
    if (N > 0) read(N, N);
}

}  // namespace

SourcePages sourcePages(QPDF& src, ReadWarnings& warnings, const PagesRead& read) {
    SourcePages result;
    removeNonPages(src, warnings, result.unread, read);
    // Every node and page of the tree has now been read, and qpdf has said what it could not
    // read; its walk then only notes the types it sets on what it takes for pages.
    warnings.collect();
    result.pages = QPDFPageDocumentHelper(src).getAllPages();
    warnings.skip();
    size_t readable = 0;
    std::vector<UnreadPart> pages_unread;
    for (size_t i = 0; i < result.pages.size(); ++i) {
        auto page = result.pages[i].getObjectHandle();
        if (page.isDictionary()) {
            ++readable;
        } else {
            pages_unread.push_back(
                {static_cast<long long>(i),
                 warnings.describe(page.getObjGen(), page.isNull() ? "not found in the file"
                                                                   : "no page dictionary")});
        }
    }
    if (readable > 0) {
        auto tree = src.getRoot().getKey("/Pages");
        auto count = tree.isDictionary() && tree.hasKey("/Count") ? tree.getKey("/Count")
                                                                  : QPDFObjectHandle::newNull();
        if (count.isInteger() && count.getIntValue() != static_cast<long long>(result.pages.size()))
            result.unread.push_back(
                {-1, (tree.isIndirect() ? objectText(tree.getObjGen()) : "page tree") +
                         ": /Count " + std::to_string(count.getIntValue()) +
                         ", pages in the tree: " + std::to_string(result.pages.size())});
        result.unread.insert(result.unread.end(), pages_unread.begin(), pages_unread.end());
        return result;
    }
    // A repair can lose the page tree and keep the pages: viewers then show the page objects
    // they find, and a copy of one blank page would report a loss as a success.
    const auto found = pageObjectsInFileOrder(src);
    if (found.empty()) {
        if (!pages_unread.empty())
            throw CopyError("PDF として読み取れません", pages_unread.front().detail);
        result.pages.clear();
        return result;
    }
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
    result.pages = QPDFPageDocumentHelper(src).getAllPages();
    result.unread.push_back({-1,
                             "no page of the page tree can be read; page objects found in "
                             "the file, taken in their order: " +
                                 std::to_string(found.size())});
    return result;
}

}  // namespace morvane
