#include "stamping/run_plan.h"

#include <algorithm>

#include "stamping/bundle/file_names.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/platform/files.h"
#include "stamping/run.h"
#include "stamping/stamps/stamp_fit.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

namespace {

// Page numbers through the folder count every file's pages first; nothing else needs the counts.
PageCounter pageCounter(const RunSettings& settings, SourceSurveyor& sources) {
    if (!settings.options.pages_through) return {};
    return [&sources](const std::string& name) { return sources.pageCount(name); };
}

// What the plan knows of a source for the stamps' fit, read where its pages decide; none where
// nothing is needed or the source cannot be read, which is left to fail at its turn.
struct Measured {
    bool readable = true;
    std::optional<PageSurvey> survey;
};
Measured measured(const RunFile& file, StampMode mode, SourceSurveyor& sources) {
    const SurveyNeed need = surveyNeeded(file.settings, mode);
    if (need == SurveyNeed::Nothing) return {};
    try {
        return {true, sources.survey(file.name, need == SurveyNeed::PageSizes)};
    } catch (const CopyError&) {
        return {false, std::nullopt};
    }
}

// The value of one field of a stamp that leaves a page, and the nearest at which that stamp stays
// within every copy's pages along the field's axis, whichever file's it is: the longest label, the
// widest page number decide.
PlaceField placeField(const std::vector<RunFile>& files, StampMode mode, SourceSurveyor& sources,
                      bool label, Axis axis, const Overhang& by, const RunSettings& settings) {
    const bool x = axis == Axis::X;
    PlaceField field{x ? kXCaption : kYCaption,
                     label ? (x ? settings.x1 : settings.y1) : (x ? settings.x2 : settings.y2),
                     std::nullopt, (x ? by.right : by.top) > 0};
    // Off at both edges, the stamp is longer than the page: no place fits it.
    if ((x ? by.left : by.bottom) > 0 && (x ? by.right : by.top) > 0) return field;
    std::optional<int> bound;
    for (const RunFile& file : files) {
        if (file.missing_number) continue;
        const Measured m = measured(file, mode, sources);
        if (!m.readable) continue;
        const auto inside = nearestPlaceInside(file, mode, m.survey, label, axis, field.down);
        if (!inside) return field;
        bound = !bound       ? *inside
                : field.down ? std::min(*bound, *inside)
                             : std::max(*bound, *inside);
    }
    field.fits = bound;
    return field;
}

// Every copy's stamps are measured before the first copy is made, reading a source only where its
// pages decide. A source that cannot be read is left to fail at its turn, as it would without the
// measuring. The message names the fields that place the stamp and the values that would fit.
std::optional<StampOffPage> firstStampOffPage(const std::vector<RunFile>& files, StampMode mode,
                                              SourceSurveyor& sources) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RunFile& file = files[i];
        if (file.missing_number) continue;  // left out: no copy to stamp
        const Measured m = measured(file, mode, sources);
        if (!m.readable) continue;
        const auto off = stampOffPage(file, mode, m.survey);
        if (!off) continue;
        const Overhang& by = off->by;
        const bool label = off->stamp.label;
        std::vector<PlaceField> fields;
        if (by.left > 0 || by.right > 0)
            fields.push_back(placeField(files, mode, sources, label, Axis::X, by, file.settings));
        if (by.bottom > 0 || by.top > 0)
            fields.push_back(placeField(files, mode, sources, label, Axis::Y, by, file.settings));
        std::optional<std::pair<double, double>> page_mm;
        if (off->own_page)
            page_mm = {off->own_page->width * 25.4 / 72, off->own_page->height * 25.4 / 72};
        return StampOffPage{
            i, stampOffPageMessage(label, fields, file.name, off->stamp.text, by.left, by.bottom,
                                   by.right, by.top, page_mm, off->page)};
    }
    return std::nullopt;
}

}  // namespace

bool isSameFolder(const std::string& output_folder, const std::string& folder) {
    if (output_folder.empty()) return false;
    const auto a = identityOf(output_folder), b = identityOf(folder);
    return a && b && a->device == b->device && a->inode == b->inode;
}

// Beside the link, not its target: a copy beside the target replaced a file of the user's in a
// folder they never chose, and the run named a copy that was not where it said.
std::string outputFileOf(const RunPlan& plan, const std::string& name) {
    const std::string_view suffix = textsFor(plan.mode).suffix;
    const std::string& chosen = plan.settings.options.output_folder;
    const std::string folder = chosen.empty() ? currentFolder() : chosen;
    return (std::filesystem::path(folder) / withSuffix(name, suffix)).native();
}

FolderListing listFolder(const std::filesystem::path& folder) {
    FolderListing listing{pdfNamesIn(folder), {}};
    listing.earlier_copies = earlierCopies(listing.names);
    return listing;
}

std::optional<RunPlan> planRun(const FormValues& form, const std::filesystem::path& folder,
                               SourceSurveyor& sources, const FolderListing* listed) {
    RunPlan plan;
    plan.settings = toRunSettings(form);
    const auto mode = stampModeFor(form.Val1, form.Val2);
    if (!mode) return std::nullopt;
    plan.mode = *mode;
    // Before the folder is listed: a font file missing or a label its font cannot draw ends the
    // run with nothing read or written.
    readyStampFonts(plan.settings, plan.mode);
    plan.listed = listed ? listed->names : pdfNamesIn(folder);
    std::vector<std::string> names = plan.listed;
    if (isSameFolder(plan.settings.options.output_folder, folder)) {
        const auto copies = earlierCopies(names);
        std::erase_if(names, [&](const std::string& name) { return copies.contains(name); });
    }
    plan.files =
        filesOfRun(std::move(names), plan.settings, plan.mode, pageCounter(plan.settings, sources));
    plan.off_page = firstStampOffPage(plan.files, plan.mode, sources);
    return plan;
}

std::optional<RunPlan> planRest(const FormValues& form, const RunRest& rest,
                                const std::set<std::string>& present, SourceSurveyor& sources) {
    RunPlan plan;
    plan.settings = toRunSettings(form);
    const auto mode = stampModeFor(form.Val1, form.Val2);
    if (!mode) return std::nullopt;
    plan.mode = *mode;
    readyStampFonts(plan.settings, plan.mode);
    for (const RunFile& file : rest.files) {
        if (!present.contains(file.name)) continue;
        plan.files.push_back(file);
        plan.files.back().settings.fonts = plan.settings.fonts;
    }
    plan.off_page = firstStampOffPage(plan.files, plan.mode, sources);
    plan.listed = rest.listed;
    return plan;
}

}  // namespace morvane
