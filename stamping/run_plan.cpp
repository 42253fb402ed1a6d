#include "stamping/run_plan.h"

#include "stamping/pdf/copy_error.h"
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

// Every copy's stamps are measured before the first copy is made, reading a source only where its
// pages decide. A source that cannot be read is left to fail at its turn, as it would without the
// measuring.
std::optional<StampOffPage> firstStampOffPage(const std::vector<RunFile>& files, StampMode mode,
                                              SourceSurveyor& sources) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RunFile& file = files[i];
        if (file.missing_number) continue;  // left out: no copy to stamp
        std::optional<PageSurvey> survey;
        if (const SurveyNeed need = surveyNeeded(file.settings, mode);
            need != SurveyNeed::Nothing) {
            try {
                survey = sources.survey(file.name, need == SurveyNeed::PageSizes);
            } catch (const CopyError&) {
                continue;
            }
        }
        if (auto message = stampOffPage(file, mode, survey)) return StampOffPage{i, *message};
    }
    return std::nullopt;
}

}  // namespace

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
    plan.files = filesOfRun(listed ? listed->names : pdfNamesIn(folder), plan.settings, plan.mode,
                            pageCounter(plan.settings, sources));
    plan.off_page = firstStampOffPage(plan.files, plan.mode, sources);
    return plan;
}

}  // namespace morvane
