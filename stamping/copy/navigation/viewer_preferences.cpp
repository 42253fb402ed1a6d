/*
 * Carries the source catalog's page layout and opening pane into the copy, whose outline and
 * layers must be filled in beforehand because the choice of pane depends on them.
 */
#include "stamping/copy/navigation/viewer_preferences.h"

#include "stamping/copy/navigation/reading.h"

namespace morvane::navigation {

void viewerPreferences(QPDF& src, CopyPages& copy) {
    Handle root = src.getRoot();
    Handle layout = keyOf(root, "/PageLayout");
    if (isNameAmong(layout, {"/SinglePage", "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight",
                             "/TwoPageLeft", "/TwoPageRight"}))
        copy.page_layout = layout.getName();
    Handle mode = keyOf(root, "/PageMode");
    const bool layers = copy.layers.isInitialized() && copy.layers.isDictionary();
    // Any other mode, such as /UseThumbs, or a pane the copy has nothing for, leaves page_mode as
    // it was.
    if ((mode.isNameAndEquals("/UseOutlines") && !copy.outline.empty()) ||
        (mode.isNameAndEquals("/UseOC") && layers))
        copy.page_mode = mode.getName();
}

}  // namespace morvane::navigation
