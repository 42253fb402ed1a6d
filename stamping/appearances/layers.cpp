/*
 * Decides whether content marked with an /OC entry shows when the document opens. The constructor
 * reads the default configuration once into a base state and two sets of object ids; later queries
 * only look groups up there. A membership dictionary is judged by its visibility expression first,
 * and by counting its groups that are on if that expression proves invalid.
 */
#include "stamping/appearances/layers.h"

#include <vector>

namespace morvane {

namespace {

std::set<QPDFObjGen> groupsIn(QPDFObjectHandle list) {
    std::set<QPDFObjGen> groups;
    if (list.isArray())
        for (auto item : list.aitems())
            if (item.isIndirect()) groups.insert(item.getObjGen());
    return groups;
}

// A membership dictionary's groups: one group or an array of them; nulls are passed over.
std::vector<QPDFObjectHandle> membersOf(QPDFObjectHandle ocmd) {
    auto ocgs = ocmd.getKey("/OCGs");
    std::vector<QPDFObjectHandle> members;
    if (ocgs.isDictionary()) members.push_back(ocgs);
    if (ocgs.isArray())
        for (auto item : ocgs.aitems())
            if (item.isDictionary()) members.push_back(item);
    return members;
}

// As deep as viewers follow a visibility expression.
constexpr int kMaxExpressionDepth = 10;

}  // namespace

DefaultView::DefaultView(QPDF& pdf) {
    auto properties = pdf.getRoot().getKey("/OCProperties");
    // Returning early leaves the base state on and both sets empty, so every group counts as on.
    if (!properties.isDictionary()) return;
    auto d = properties.getKey("/D");
    if (!d.isDictionary()) return;
    base_off_ = d.getKey("/BaseState").isNameAndEquals("/OFF");
    on_ = groupsIn(d.getKey("/ON"));
    off_ = groupsIn(d.getKey("/OFF"));
}

// Only the list that departs from the base state is consulted. A group in neither list, or a
// direct dictionary, takes the base state.
bool DefaultView::isOn(QPDFObjectHandle group) const {
    const QPDFObjGen og = group.getObjGen();
    return base_off_ ? on_.count(og) > 0 : off_.count(og) == 0;
}

bool DefaultView::shows(QPDFObjectHandle oc) const {
    if (!oc.isDictionary()) return true;
    if (oc.getKey("/Type").isNameAndEquals("/OCG")) return isOn(oc);
    if (!oc.getKey("/Type").isNameAndEquals("/OCMD")) return true;
    // A visibility expression, where it can be evaluated, decides alone.
    auto ve = oc.getKey("/VE");
    if (ve.isArray()) {
        bool valid = true;
        const bool result = expressionShows(ve, 0, valid);
        if (valid) return result;
    }
    const auto members = membersOf(oc);
    // Without this, an empty membership would be hidden under the default policy, as 0 > 0 is
    // false.
    if (members.empty()) return true;
    size_t on = 0;
    for (const auto& group : members) on += isOn(group) ? 1 : 0;
    auto policy = oc.getKey("/P");
    // With one of two groups on, /AllOn gives 1 == 2 and hides, /AnyOff gives 1 < 2 and shows.
    if (policy.isNameAndEquals("/AllOn")) return on == members.size();
    if (policy.isNameAndEquals("/AnyOff")) return on < members.size();
    if (policy.isNameAndEquals("/AllOff")) return on == 0;
    return on > 0;  // /AnyOn, the default
}

// ["/And" e1 e2 ...], ["/Or" ...], ["/Not" e]; an operand is a group or another expression.
bool DefaultView::expressionShows(QPDFObjectHandle ve, int depth, bool& valid) const {
    if (ve.isDictionary()) return isOn(ve);
    // The caller sets valid to true beforehand; the recursion only ever clears it.
    if (!ve.isArray() || ve.getArrayNItems() < 2 || depth > kMaxExpressionDepth) {
        valid = false;
        return true;
    }
    auto op = ve.getArrayItem(0);
    std::vector<bool> operands;
    // Operands are all evaluated before the operator, so a malformed one invalidates the whole
    // expression even where /Or already has a true operand.
    for (int i = 1; i < ve.getArrayNItems(); ++i)
        operands.push_back(expressionShows(ve.getArrayItem(i), depth + 1, valid));
    if (op.isNameAndEquals("/Not") && operands.size() == 1) return !operands[0];
    if (op.isNameAndEquals("/And")) {
        for (bool b : operands)
            if (!b) return false;
        return true;
    }
    if (op.isNameAndEquals("/Or")) {
        for (bool b : operands)
            if (b) return true;
        return false;
    }
    valid = false;
    return true;
}

}  // namespace morvane
