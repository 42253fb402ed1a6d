// The source's pages read from its page tree with a stack of our own, the tree left one level
// deep, and the page list recovered from the file's page objects where the tree yields none.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/qpdf_extensions.h"
#include "stamping/pdf/source_document.h"

namespace morvane {

namespace {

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

// The attributes a page takes from the nodes above it where it has none of its own.
constexpr std::array<const char*, 4> kInheritable = {"/MediaBox", "/CropBox", "/Resources",
                                                     "/Rotate"};
using Inherited = std::array<QPDFObjectHandle, kInheritable.size()>;

// The root of the page tree as qpdf finds it: where the catalog's /Pages names a node or a page
// that has a /Parent (files have been found whose /Pages names their first page), the top of
// that chain, which the catalog then names instead.
QPDFObjectHandle treeRoot(QPDF& src) {
    auto catalog = src.getRoot();
    auto root = catalog.getKey("/Pages");
    std::set<QPDFObjGen> seen;
    bool moved = false;
    while (root.isDictionary() && root.hasKey("/Parent") && root.isIndirect() &&
           seen.insert(root.getObjGen()).second) {
        auto parent = root.getKey("/Parent");
        if (!parent.isDictionary()) break;
        root = parent;
        moved = true;
    }
    if (moved) catalog.replaceKey("/Pages", root);
    return root;
}

// The page tree read as qpdf's page walk reads it, with a stack of its own.
struct WalkedTree {
    // In document order; a page taken is `released`, which all share: a large file's pages are
    // never all held at once, not even as nulls.
    std::vector<QPDFObjectHandle> pages;
    std::vector<QPDFObjGen> objects;  // each page's own
    QPDFObjectHandle released = QPDFObjectHandle::newNull();
    // What the nodes below the root hold, one set for each node, and which set each page takes:
    // a book's pages share the few sets of their nodes.
    std::vector<Inherited> inherited = {Inherited{}};
    std::vector<uint32_t> inherits;
    // Of each page: a dictionary when read; taken, and so released, as it was read.
    std::vector<bool> readable, taken;
    // The root's /Kids are exactly the pages, each its own object: qpdf can walk the tree as it
    // stands and finds them as they are.
    bool flat = true;
};

// A page of a tree one level deep under root: it takes, where it has none of its own, what it
// inherited from the nodes it leaves; what the root holds it inherits still.
void inherit(QPDFObjectHandle page, const Inherited& from, QPDFObjectHandle root) {
    for (size_t k = 0; k < kInheritable.size(); ++k)
        if (from[k].isInitialized() && !page.hasKey(kInheritable[k]))
            page.replaceKey(kInheritable[k], from[k]);
    page.replaceKey("/Parent", root);
}

// Hands page i to take, and releases it when taken. A page whose /Parent is not the root, though
// it lies right under it, is not handed on while the tree is read: whether it comes to inherit
// from the root depends on the rest of the tree.
bool takeWhileRead(QPDF& src, WalkedTree& tree, size_t i, QPDFObjectHandle root,
                   const PageTaken& take) {
    auto page = tree.pages[i];
    const uint32_t from = tree.inherits[i];
    if (from == 0) {
        auto parent = page.hasKey("/Parent") ? page.getKey("/Parent") : QPDFObjectHandle::newNull();
        if (!root.isIndirect() || parent.getObjGen() != root.getObjGen()) return false;
    } else {
        inherit(page, tree.inherited[from], root);
    }
    QPDFPageObjectHelper helper(page);
    if (!take(static_cast<long long>(i), helper)) return false;
    forgetObject(src, page.getObjGen());
    tree.pages[i] = tree.released;
    return true;
}

// A page of a tree: a kid that is no node. A direct one becomes an object of its own, and a
// page object listed a second time a copy, as qpdf's walk makes them: each page of the copy is
// made from, and then frees, a page object of its own.
// The page objects a walk has met, and of each whether it was taken: two bits for each object
// number of generation 0, where a book's pages are, and a map for the rest.
class PagesMet {
  public:
    // Whether og is met for the first time.
    bool meet(QPDFObjGen og) {
        if (!compact(og)) return others_.try_emplace(og, false).second;
        grow(og);
        const bool first = !met_[number(og)];
        met_[number(og)] = true;
        return first;
    }
    bool taken(QPDFObjGen og) const {
        if (!compact(og)) {
            const auto at = others_.find(og);
            return at != others_.end() && at->second;
        }
        return number(og) < taken_.size() && taken_[number(og)];
    }
    void take(QPDFObjGen og) {
        if (!compact(og)) {
            others_[og] = true;
            return;
        }
        grow(og);
        taken_[number(og)] = true;
    }

  private:
    static constexpr int kMostNumbers = 1 << 26;
    static bool compact(QPDFObjGen og) {
        return og.getGen() == 0 && og.getObj() > 0 && og.getObj() < kMostNumbers;
    }
    static size_t number(QPDFObjGen og) { return static_cast<size_t>(og.getObj()); }
    void grow(QPDFObjGen og) {
        if (met_.size() <= number(og)) {
            met_.resize(number(og) + 1);
            taken_.resize(number(og) + 1);
        }
    }
    std::vector<bool> met_, taken_;
    std::map<QPDFObjGen, bool> others_;
};

QPDFObjectHandle pageOfTree(QPDF& src, QPDFObjectHandle kid, PagesMet& met) {
    if (!kid.isIndirect()) return src.makeIndirectObject(kid);
    if (met.meet(kid.getObjGen())) return kid;
    // Its copy is made from the page as it was read, which is gone.
    if (met.taken(kid.getObjGen())) throw PageListedAgain();
    if (!kid.isDictionary()) return kid;
    return src.makeIndirectObject(kid.shallowCopy());
}

// Takes the pages of the tree under root: a kid holding /Kids is a node, anything else a page,
// as qpdf takes them. Items of /Kids that can be no page, a direct value that is no dictionary
// (the number and the stray word qpdf reads where "20 0 R" was damaged into "20 0R"), are left
// out and told: qpdf would make a blank page of each; viewers and later qpdf releases pass over
// them. A node reached a second time makes the tree loop, which qpdf refuses.
WalkedTree walkTree(QPDF& src, QPDFObjectHandle root, ReadWarnings& warnings,
                    std::vector<UnreadPart>& unread, const PagesRead& read, const PageTaken& take) {
    auto count = root.hasKey("/Count") ? root.getKey("/Count") : QPDFObjectHandle::newNull();
    const long long N = read && count.isInteger() ? std::max(0LL, count.getIntValue()) : 0;
    const long long step = std::max(1LL, N / 100);
    long long j = 0;  // the leaves read: pages, and items of /Kids that are no page

    struct Node {
        QPDFObjectHandle node;
        std::vector<QPDFObjectHandle> kids;
        size_t next = 0;
        uint32_t inherited = 0;  // its set in tree.inherited
        bool removed = false;    // an item of its /Kids was no page
    };
    WalkedTree tree;
    std::set<QPDFObjGen> nodes_seen;
    PagesMet pages_met;
    std::vector<Node> path;
    auto enter = [&](QPDFObjectHandle node, std::optional<uint32_t> above) {
        if (node.isIndirect() && !nodes_seen.insert(node.getObjGen()).second)
            throw CopyError(kNotReadableAsPdf,
                            objectText(node.getObjGen()) + ": loop detected in /Pages structure");
        Node entered{node, {}, 0, 0, false};
        auto kids = node.getKey("/Kids");
        if (kids.isArray()) entered.kids = kids.getArrayAsVector();
        if (above) {
            Inherited inherited = tree.inherited[*above];
            for (size_t k = 0; k < kInheritable.size(); ++k)
                if (node.hasKey(kInheritable[k])) inherited[k] = node.getKey(kInheritable[k]);
            entered.inherited = static_cast<uint32_t>(tree.inherited.size());
            tree.inherited.push_back(std::move(inherited));
        }
        path.push_back(std::move(entered));
    };
    enter(root, std::nullopt);
    while (!path.empty()) {
        Node& at = path.back();
        if (at.next == at.kids.size()) {
            if (at.removed)
                unread.push_back(
                    {-1, at.node.isIndirect()
                             ? warnings.describe(at.node.getObjGen(), "a /Kids item is no page")
                             : "page tree: a /Kids item is no page"});
            // Nothing will lead to a node below the root once it is read (see sourcePages), and
            // its /Kids would keep the pages taken from it.
            if (path.size() > 1) at.node.removeKey("/Kids");
            path.pop_back();
            continue;
        }
        auto kid = at.kids[at.next++];
        if (!kid.isIndirect() && !kid.isDictionary()) {
            at.removed = true;
            tree.flat = false;
        } else if (kid.isDictionary() && kid.hasKey("/Kids")) {
            tree.flat = false;
            enter(kid, at.inherited);  // invalidates `at`
            continue;
        } else {
            auto page = pageOfTree(src, kid, pages_met);
            if (path.size() > 1 || page.getObjGen() != kid.getObjGen()) tree.flat = false;
            tree.pages.push_back(page);
            tree.objects.push_back(page.getObjGen());
            tree.inherits.push_back(path.back().inherited);
            tree.readable.push_back(page.isDictionary());
            tree.taken.push_back(take && tree.readable.back() &&
                                 takeWhileRead(src, tree, tree.pages.size() - 1, root, take));
            if (tree.taken.back()) pages_met.take(page.getObjGen());
        }
        if (++j % step == 0 && j <= N) read(j, N);
    }
    if (N > 0) read(N, N);
    return tree;
}

// Gives each page of a tree made one level under root what it inherited from the nodes it
// leaves (inherit). Pages taken as they were read have done so already.
void inheritAll(QPDFObjectHandle root, const std::vector<QPDFObjectHandle>& pages,
                const std::vector<Inherited>& inherited, const std::vector<uint32_t>& inherits,
                const std::vector<bool>& taken) {
    for (size_t i = 0; i < pages.size(); ++i) {
        auto page = pages[i];
        if (!taken[i] && page.isDictionary()) inherit(page, inherited[inherits[i]], root);
    }
}

// Puts the pages not taken under root, in one level.
void setKids(QPDFObjectHandle root, const std::vector<QPDFObjectHandle>& pages,
             const std::vector<bool>& taken) {
    std::vector<QPDFObjectHandle> kids;
    kids.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        if (!taken[i]) kids.push_back(pages[i]);
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
}

// Why a file whose page tree gives no page, and which holds no page object, has no page that
// can be shown; none where its tree is whole and empty, as a document without pages has it.
std::optional<std::string> treeDamage(QPDFObjectHandle root, ReadWarnings& warnings,
                                      const std::vector<UnreadPart>& unread) {
    // qpdf takes a key whose value is null for no key, and a reference to an object it lacks or
    // cannot read for null.
    if (root.isNull() && root.isIndirect())
        return warnings.describe(root.getObjGen(), "not found in the file");
    if (root.isNull()) return "the catalog has no /Pages";
    const std::string where = root.isIndirect() ? objectText(root.getObjGen()) : "page tree";
    if (!root.isDictionary()) return where + ": no page tree";
    auto kids = root.getKey("/Kids");
    if (!kids.isArray()) return where + ": no /Kids";
    if (!unread.empty()) return unread.front().detail;
    auto count = root.hasKey("/Count") ? root.getKey("/Count") : QPDFObjectHandle::newNull();
    if (kids.getArrayNItems() == 0 && !(count.isInteger() && count.getIntValue() > 0))
        return std::nullopt;
    return where + ": no page found" +
           (count.isInteger() ? ", /Count " + std::to_string(count.getIntValue()) : "");
}

std::vector<QPDFPageObjectHelper> helpers(const std::vector<QPDFObjectHandle>& pages) {
    return {pages.begin(), pages.end()};
}

// Hands take the readable pages not taken yet, in order, once they have what they inherit; those
// it takes are released, each becoming `released`. Whether it took any.
bool takeTheRest(QPDF& src, SourcePages& read, const std::vector<bool>& readable,
                 const PageTaken& take, const QPDFObjectHandle& released) {
    bool any = false;
    for (size_t i = 0; i < read.pages.size(); ++i) {
        if (read.taken[i] || !readable[i] || !take(static_cast<long long>(i), read.pages[i]))
            continue;
        forgetObject(src, read.objects[i]);
        read.pages[i] = QPDFPageObjectHelper(released);
        read.taken[i] = any = true;
    }
    return any;
}

}  // namespace

SourcePages sourcePages(QPDF& src, ReadWarnings& warnings, const PagesRead& read,
                        const PageTaken& take) {
    SourcePages result;
    auto root = treeRoot(src);
    WalkedTree tree;
    std::optional<std::string> page_unreadable;
    if (root.isDictionary() && root.hasKey("/Kids")) {
        auto count = root.hasKey("/Count") ? root.getKey("/Count") : QPDFObjectHandle::newNull();
        tree = walkTree(src, root, warnings, result.unread, read, take);
        // The root's /Kids are set once, when every page that can be taken is.
        const bool new_kids =
            !tree.flat || std::find(tree.taken.begin(), tree.taken.end(), true) != tree.taken.end();
        if (!tree.flat) {
            inheritAll(root, tree.pages, tree.inherited, tree.inherits, tree.taken);
        }
        // The nodes and pages of the tree have now been read, and qpdf has said what it could
        // not read.
        warnings.collect();
        size_t readable = 0;
        std::vector<UnreadPart> pages_unread;
        for (size_t i = 0; i < tree.pages.size(); ++i) {
            auto page = tree.pages[i];
            if (tree.readable[i]) {
                ++readable;
            } else {
                pages_unread.push_back(
                    {static_cast<long long>(i),
                     warnings.describe(page.getObjGen(), page.isNull() ? "not found in the file"
                                                                       : "no page dictionary")});
            }
        }
        if (readable > 0) {
            if (count.isInteger() &&
                count.getIntValue() != static_cast<long long>(tree.pages.size()))
                result.unread.push_back(
                    {-1, (root.isIndirect() ? objectText(root.getObjGen()) : "page tree") +
                             ": /Count " + std::to_string(count.getIntValue()) +
                             ", pages in the tree: " + std::to_string(tree.pages.size())});
            result.unread.insert(result.unread.end(), pages_unread.begin(), pages_unread.end());
            result.pages = helpers(tree.pages);
            result.objects = std::move(tree.objects);
            result.taken = std::move(tree.taken);
            // The pages that could not be taken as they were read, now that they inherit.
            const bool taken_now =
                take && takeTheRest(src, result, tree.readable, take, tree.released);
            if (new_kids || taken_now) setKids(root, tree.pages, result.taken);
            return result;
        }
        if (new_kids) setKids(root, tree.pages, tree.taken);
        if (!pages_unread.empty()) page_unreadable = pages_unread.front().detail;
    }
    // A repair can lose the page tree and keep the pages: viewers then show the page objects
    // they find, and a copy of one blank page would report a loss as a success.
    const auto found = pageObjectsInFileOrder(src);
    if (found.empty()) {
        if (page_unreadable) throw CopyError(kNotReadableAsPdf, *page_unreadable);
        if (auto damage = treeDamage(root, warnings, result.unread))
            throw CopyError(kPageListUnreadable, *damage);
        return {};
    }
    auto tree_of_found = src.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    std::vector<Inherited> inherited;
    std::vector<uint32_t> inherits;
    for (auto page : found) {
        // What a page inherited from the part of its tree that is left, it keeps.
        QPDFPageObjectHelper helper(page);
        Inherited kept;
        for (size_t k = 0; k < kInheritable.size(); ++k) {
            auto value = helper.getAttribute(kInheritable[k], false);
            if (!value.isNull()) kept[k] = value;
        }
        inherits.push_back(static_cast<uint32_t>(inherited.size()));
        inherited.push_back(kept);
    }
    result.taken.assign(found.size(), false);
    inheritAll(tree_of_found, found, inherited, inherits, result.taken);
    src.getRoot().replaceKey("/Pages", tree_of_found);
    result.pages = helpers(found);
    for (const auto& page : found) result.objects.push_back(page.getObjGen());
    if (take)
        takeTheRest(src, result, std::vector<bool>(found.size(), true), take,
                    QPDFObjectHandle::newNull());
    setKids(tree_of_found, found, result.taken);
    result.unread.push_back({-1,
                             "no page of the page tree can be read; page objects found in the "
                             "file, taken in their order: " +
                                 std::to_string(found.size())});
    return result;
}

}  // namespace morvane
