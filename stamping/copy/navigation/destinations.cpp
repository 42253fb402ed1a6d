#include "stamping/copy/navigation/destinations.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "stamping/pdf/pdf_number.h"

namespace morvane {

PageIndex pageIndex(const std::vector<QPDFObjGen>& pages) {
    PageIndex index;
    index.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) index.emplace_back(pages[i], i);
    std::sort(index.begin(), index.end());
    return index;
}

std::optional<long long> pageOf(const PageIndex& pages, QPDFObjGen og) {
    const auto at =
        std::lower_bound(pages.begin(), pages.end(), std::pair<QPDFObjGen, long long>(og, -1));
    if (at == pages.end() || at->first != og) return std::nullopt;
    return at->second;
}

namespace navigation {

namespace {

// The decimals of a point on the copy's page.
constexpr int kDecimals = 4;

std::string number(double x) { return pdfNumber(x, kDecimals); }

std::optional<double> numberIn(std::vector<Handle>& items, size_t k) {
    if (k >= items.size() || !items[k].isNumber()) return std::nullopt;
    return items[k].getNumericValue();
}

// The view of an explicit destination (its items after the page) on the copy's page, where m
// places the source page. Its points go through m, each of its coordinates unless left open
// (null); where m turns the page a quarter, a source's x becomes the copy's y, and a view fitting
// the page's width one fitting its height. A view not understood shows the whole page.
std::string viewOn(const QPDFMatrix& m, Handle dest) {
    auto items = dest.getArrayAsVector();
    const std::string fit = items.size() > 1 && items[1].isName() ? items[1].getName() : "";
    const bool turned = m.a == 0 && m.d == 0;
    // The copy's x and y from the source's, each of which may be open.
    auto across = [&](std::optional<double> x, std::optional<double> y) -> std::string {
        const auto v = turned ? y : x;
        return v ? number((turned ? m.c : m.a) * *v + m.e) : "null";
    };
    auto up = [&](std::optional<double> x, std::optional<double> y) -> std::string {
        const auto v = turned ? x : y;
        return v ? number((turned ? m.b : m.d) * *v + m.f) : "null";
    };
    const auto first = numberIn(items, 2);
    if (fit == "/XYZ") {
        const auto top = numberIn(items, 3), zoom = numberIn(items, 4);
        return fit + " " + across(first, top) + " " + up(first, top) + " " +
               (zoom ? number(*zoom) : "null");
    }
    if (fit == "/FitH" || fit == "/FitBH") {
        const std::string bounded = fit == "/FitBH" ? "B" : "";
        return turned ? "/Fit" + bounded + "V " + across(std::nullopt, first)
                      : fit + " " + up(std::nullopt, first);
    }
    if (fit == "/FitV" || fit == "/FitBV") {
        const std::string bounded = fit == "/FitBV" ? "B" : "";
        return turned ? "/Fit" + bounded + "H " + up(first, std::nullopt)
                      : fit + " " + across(first, std::nullopt);
    }
    const auto bottom = numberIn(items, 3), right = numberIn(items, 4), top = numberIn(items, 5);
    if (fit == "/FitR" && first && bottom && right && top) {
        const auto r = m.transformRectangle(
            QPDFObjectHandle::Rectangle(std::min(*first, *right), std::min(*bottom, *top),
                                        std::max(*first, *right), std::max(*bottom, *top)));
        return fit + " " + number(r.llx) + " " + number(r.lly) + " " + number(r.urx) + " " +
               number(r.ury);
    }
    return fit == "/FitB" ? fit : "/Fit";
}

}  // namespace

std::string numbers(const std::vector<double>& values) {
    std::string text = "[";
    for (double v : values) text += number(v) + " ";
    text.back() = ']';
    return text;
}

Placed placedOn(const CopyPages& copy, size_t page) {
    const PageForm& form = copy.forms[page];
    Box shown = placedBox(form);
    if (copy.page_size) {
        shown = {std::max(shown.llx, 0.0), std::max(shown.lly, 0.0),
                 std::min(shown.urx, copy.page_size->width),
                 std::min(shown.ury, copy.page_size->height)};
    }
    return {form.matrix ? QPDFMatrix(*form.matrix) : QPDFMatrix(), shown};
}

std::optional<Destination> Destinations::resolve(Handle dest, const Owner& owner) {
    losses_.lost(dest, owner);
    if (dest.isName() || dest.isString()) dest = named(dest, owner);
    // A named destination may be a dictionary that holds it as /D.
    if (dest.isDictionary()) {
        Handle held = keyOf(dest, "/D");
        if (!held.isNull() || losses_.lost(held, owner)) dest = held;
    }
    if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
    const auto page = copyPage(dest.getArrayItem(0));
    if (!page) return std::nullopt;
    return Destination{*page, viewOn(placedOn(copy_, *page).m, dest)};
}

// Looked up as viewers look: in the name tree of PDF 1.2 and in the catalog's /Dests of
// PDF 1.1, whichever kind of name the file uses. qpdf's lookup of the name tree searches it
// as sorted, which not every file's is, and trusts each node's /Limits; where it finds
// nothing, every name of the tree is read once, as viewers read them.
Handle Destinations::named(Handle name, const Owner& owner) {
    const std::string key = name.isName() ? name.getName().substr(1) : name.getStringValue();
    if (!looked_for_names_) {
        looked_for_names_ = true;
        Handle root = src_.getRoot();
        Handle names = keyOf(root, "/Names");
        losses_.lost(names, owner);
        tree_ = keyOf(names, "/Dests");
        losses_.lost(tree_, owner);
        // Without repairs: qpdf would rebuild a damaged tree, sorting it, on the first
        // failed lookup.
        if (tree_.isDictionary()) names_.emplace(tree_, src_, false);
        dests_ = keyOf(root, "/Dests");
        losses_.lost(dests_, owner);
    }
    const std::string utf8 = Handle::newString(key).getUTF8Value();
    Handle found;
    try {
        if (!all_names_ && names_ && names_->findObject(utf8, found)) return found;
    } catch (const std::exception&) {
        // a tree too damaged to search; read whole below
    }
    if (tree_.isDictionary()) {
        if (!all_names_) all_names_ = allNames(owner);
        if (auto at = all_names_->find(utf8); at != all_names_->end()) return at->second;
    }
    return keyOf(dests_, "/" + key);
}

// Every name of the tree with its destination, the first of a name that comes twice.
std::map<std::string, Handle> Destinations::allNames(const Owner& owner) {
    std::map<std::string, Handle> all;
    walkTree(tree_, losses_, owner, [&](Handle node) {
        Handle items = keyOf(node, "/Names");
        if (!items.isArray()) return;
        const int n = items.getArrayNItems();
        for (int k = 0; k + 1 < n; k += 2) {
            Handle name = items.getArrayItem(k);
            if (name.isString()) all.try_emplace(name.getUTF8Value(), items.getArrayItem(k + 1));
        }
    });
    return all;
}

// The copy's page made from the source page target, which is a page object or, as viewers
// also accept, the page's number from 0.
std::optional<size_t> Destinations::copyPage(Handle target) {
    std::optional<long long> index;
    if (target.isInteger()) index = target.getIntValue();
    if (target.isIndirect()) index = pageOf(pages_, target.getObjGen());
    // The copy's forms are made from consecutive source pages: all of them, or one.
    if (!index || copy_.forms.empty()) return std::nullopt;
    const long long at = *index - copy_.forms.front().index;
    if (at < 0 || at >= static_cast<long long>(copy_.forms.size())) return std::nullopt;
    return static_cast<size_t>(at);
}

}  // namespace navigation

}  // namespace morvane
