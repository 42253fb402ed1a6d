// How the copy's navigation reads its source, whatever it takes from it: whom a loss is told
// for, what qpdf could not read, keys asked for only where present, and trees walked once.
#pragma once

#include <exception>
#include <initializer_list>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

#include "stamping/pdf/source_document.h"
#include "stamping/pdf/unread_part.h"

namespace morvane::navigation {

using Handle = QPDFObjectHandle;

// Whom a loss is told for: a source page, or a part of the document that belongs to no page.
struct Owner {
    long long page = -1;
    DocumentPart part = DocumentPart::PageList;
};

constexpr Owner kOutline{-1, DocumentPart::Outline};
constexpr Owner kInformation{-1, DocumentPart::Information};
constexpr Owner kPageLabels{-1, DocumentPart::PageLabels};

// What qpdf could not read of what the copy takes from the source to find its way by. qpdf gives
// null for such an object (one holding an integer beyond 64 bits, say), and what holds a
// reference to it loses it without a word; each is told once, for the page or the part of the
// document that lacks it. A reference to an object an intact file leaves out is the file's own
// null, and is not told.
class Losses {
  public:
    Losses(ReadWarnings& warnings, std::vector<UnreadPart>& unread)
        : warnings_(warnings), unread_(unread) {}

    // Whether h is a reference to an object qpdf could not read.
    bool lost(Handle h, const Owner& owner) {
        if (!h.isIndirect() || !h.isNull()) return false;
        const auto og = h.getObjGen();
        if (const auto known = known_.find(og); known != known_.end()) return known->second;
        const auto detail = warnings_.unread(og);
        if (detail) unread_.push_back({owner.page, *detail, owner.part});
        known_.emplace(og, detail.has_value());
        return detail.has_value();
    }

    // h's value lost, or any of its items where it is an array.
    void lostIn(Handle h, const Owner& owner) {
        lost(h, owner);
        if (h.isArray())
            for (auto item : h.aitems()) lost(item, owner);
    }

  private:
    ReadWarnings& warnings_;
    std::vector<UnreadPart>& unread_;
    std::map<QPDFObjGen, bool> known_;
};

// h's value for key as the dictionary holds it, or null where it holds none. qpdf takes a
// reference to an object it could not read for no key at all; a loss is found only by asking
// for the reference itself.
inline Handle keyOf(Handle h, const std::string& key) {
    return h.isDictionary() ? h.getKey(key) : Handle::newNull();
}

// The nodes of a name or number tree from root, each once, in the order of its keys: a tree
// whose nodes lead back to themselves is read once.
template <typename Visit>
void walkTree(Handle root, Losses& losses, const Owner& owner, Visit visit) {
    std::vector<Handle> nodes{root};
    std::set<QPDFObjGen> seen;
    while (!nodes.empty()) {
        Handle node = nodes.back();
        nodes.pop_back();
        losses.lost(node, owner);
        if (!node.isDictionary()) continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        visit(node);
        Handle kids = keyOf(node, "/Kids");
        if (!kids.isArray()) continue;
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i) nodes.push_back(kids.getArrayItem(i));
    }
}

// Whether h is one of the names.
inline bool isNameAmong(Handle h, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (h.isNameAndEquals(name)) return true;
    return false;
}

// Runs part, which reads what the source offers of it; a part that qpdf cannot read is left out
// of the copy rather than failing it.
template <typename Part>
void unlessUnreadable(Part part) {
    try {
        part();
    } catch (const std::exception&) {
        // the copy goes without it
    }
}

}  // namespace morvane::navigation
