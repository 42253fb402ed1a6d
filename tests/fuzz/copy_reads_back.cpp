#include "tests/fuzz/copy_reads_back.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <vector>

#include "stamping/pdf/qpdf_extensions.h"

namespace morvane::testing {

namespace {

struct SourceCount {
    long long tree_pages;    // pages of the tree that are pages, readable or not
    long long readable;      // of those, the ones qpdf can read
    long long page_objects;  // page dictionaries anywhere in the file
};

// The page tree's pages as qpdf's walk takes them (a kid holding /Kids is a node, any other a
// page), found without recursion: qpdf's own walk recurses, and a valid tree may nest deeper than
// the stack reaches. Direct items of /Kids that are no dictionary, the numbers and stray words
// qpdf reads where a reference was damaged, are left out: they were never pages. (A reference to
// an object the file lacks is another matter: it names a page.) None where the tree loops, which
// qpdf refuses.
std::optional<SourceCount> countTree(QPDF& src) {
    SourceCount count{0, 0, 0};
    auto root = src.getRoot().getKey("/Pages");
    // Where /Pages names a node or page below the root, qpdf starts at the top.
    for (std::set<QPDFObjGen> up;
         root.isDictionary() && root.hasKey("/Parent") && up.insert(root.getObjGen()).second;)
        root = root.getKey("/Parent");
    if (!root.isDictionary() || !root.hasKey("/Kids")) return count;
    std::vector<QPDFObjectHandle> nodes{root};
    std::set<QPDFObjGen> seen;
    while (!nodes.empty()) {
        auto node = nodes.back();
        nodes.pop_back();
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return std::nullopt;
        auto kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        for (auto kid : kids.aitems()) {
            if (!kid.isIndirect() && !kid.isDictionary()) continue;
            if (kid.isDictionary() && kid.hasKey("/Kids")) {
                nodes.push_back(kid);
                continue;
            }
            ++count.tree_pages;
            if (kid.isDictionary()) ++count.readable;
        }
    }
    return count;
}

// The source as qpdf reads it for the run (its structure as the file has it), or nothing where it
// cannot.
std::optional<SourceCount> countSource(const std::string& source) {
    try {
        QPDF src;
        src.setSuppressWarnings(true);
        preserveStructure(src);
        src.processFile(source.c_str());
        auto count = countTree(src);
        if (!count) return std::nullopt;
        for (auto& object : src.getAllObjects())
            if (object.isDictionaryOfType("/Page")) ++count->page_objects;
        return count;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string copyReadsBack(const std::string& source, const std::string& copy) {
    long long pages = 0;
    try {
        QPDF out;
        out.setSuppressWarnings(true);
        out.processFile(copy.c_str());
        pages = static_cast<long long>(QPDFPageDocumentHelper(out).getAllPages().size());
        for (auto& object : out.getAllObjects()) object.isNull();  // reads it
        for (const auto& warning : out.getWarnings())
            // A name with a stray '#' is written as the source wrote it, so that its content
            // streams, copied as they are, still find it.
            if (warning.getMessageDetail() != "name with stray # will not work with PDF >= 1.2")
                return std::string("qpdf warns of the copy: ") + warning.what();
        if (out.getRoot().getKey("/Pages").getKey("/Count").getIntValue() != pages)
            return "the copy's /Count is not its number of pages";
    } catch (const std::exception& e) {
        return std::string("qpdf cannot read the copy: ") + e.what();
    }
    const auto count = countSource(source);
    if (!count) return {};
    if (count->readable > 0) {
        if (pages == count->tree_pages) return {};
    } else if (pages == std::max(count->page_objects, 1LL)) {
        return {};
    }
    return "the copy has " + std::to_string(pages) + " pages, the source's tree " +
           std::to_string(count->tree_pages) + " (" + std::to_string(count->readable) +
           " readable), its page objects " + std::to_string(count->page_objects);
}

}  // namespace morvane::testing
