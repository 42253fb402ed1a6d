/*
 * Runs once the copy's forms exist and adds to the copy what lets a reader move about in it. Links
 * are carried over for the pages the copy holds, then, for a whole document only, the outline,
 * document information, page labels and viewer preferences. Links and outline resolve through one
 * Destinations, so the source's names are looked up and kept once for both.
 */
#include "stamping/copy/navigation.h"

#include <utility>

#include "stamping/copy/navigation/destinations.h"
#include "stamping/copy/navigation/document_info.h"
#include "stamping/copy/navigation/links.h"
#include "stamping/copy/navigation/outline.h"
#include "stamping/copy/navigation/page_labels.h"
#include "stamping/copy/navigation/reading.h"
#include "stamping/copy/navigation/viewer_preferences.h"

namespace morvane {

using namespace navigation;

void keepNavigation(QPDF& src, const PageIndex& pages, const std::vector<SourceLink>& links,
                    const RunSettings& settings, StampMode mode, bool whole_document,
                    ReadWarnings& warnings, std::vector<UnreadPart>& unread, CopyPages& copy) {
    Losses losses(warnings, unread);
    Destinations destinations(src, pages, copy, losses);
    if (!copy.forms.empty()) {
        const long long first = copy.forms.front().index;
        for (const auto& source : links) {
            // The forms come from consecutive source pages, so a link's place is its index less
            // the first: in a copy of page 4 alone, a link of page 4 gets 0 and one of page 2 gets
            // -2, which is skipped.
            const long long at = source.index - first;
            if (at < 0 || at >= static_cast<long long>(copy.forms.size())) continue;
            const size_t page = static_cast<size_t>(at);
            unlessUnreadable([&] {
                if (auto link =
                        linkOnCopy(source, page, placedOn(copy, page), destinations, losses))
                    copy.links.push_back(std::move(*link));
            });
        }
    }
    if (!whole_document) return;
    // Each part is read on its own, so that one qpdf fails on does not take the others with it.
    unlessUnreadable([&] { copy.outline = outline(src, destinations, losses); });
    unlessUnreadable([&] { copy.info = documentInformation(src, losses); });
    unlessUnreadable(
        [&] { copy.page_labels = pageLabels(src, copy, settings, mode, losses, unread); });
    unlessUnreadable([&] { viewerPreferences(src, copy); });
}

}  // namespace morvane
