// Which layers (optional content groups) a viewer shows when it opens a document.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

namespace morvane {

// The default view of the document's layers, from its /OCProperties /D.
class DefaultView {
  public:
    explicit DefaultView(QPDF& pdf);

    // Whether what an /OC entry puts on a layer shows: an OCG by its state, a membership
    // dictionary (OCMD) by its visibility expression (/VE) or else its groups and policy (/P).
    // Anything else, and no entry at all, shows.
    bool shows(QPDFObjectHandle oc) const;

  private:
    bool isOn(QPDFObjectHandle group) const;
    bool expressionShows(QPDFObjectHandle ve, int depth, bool& valid) const;

    bool base_off_ = false;
    std::set<QPDFObjGen> on_, off_;
};

}  // namespace morvane
