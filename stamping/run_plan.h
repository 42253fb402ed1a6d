// What a run will do, worked out before it writes anything: the fields converted and the mode
// chosen, the stamps' fonts made ready, the folder's PDFs listed and put in the run's order, each
// file's own settings (a bundle's label numbers, page numbers through the folder), and whether
// every stamp stays on its pages. The run carries the plan out; the preview shows it beforehand.
// A new option of a run changes the plan, and both follow.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stamping/bundle/bundle.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/run_settings.h"

namespace morvane {

// Where the plan learns what it needs of a source, by its name as listed; the run and the
// preview each keep what they read in their own way.
struct SourceSurveyor {
    virtual ~SourceSurveyor() = default;
    // For page numbers through the folder. A file that cannot be counted ends the plan with its
    // failure (CopyError naming it), as its copy would.
    virtual long long pageCount(const std::string& name) = 0;
    // For the stamps' fit (surveyNeeded): the page count and, with sizes, the pages' sizes. A file
    // that cannot be read throws CopyError, and the plan leaves it to fail at its turn.
    virtual const PageSurvey& survey(const std::string& name, bool sizes) = 0;
};

// The first stamp of a run that would leave a page: its file's place in files, and why, naming
// the file, the fields that place the stamp and the values that would fit.
struct StampOffPage {
    std::size_t file = 0;
    std::string message;
};

struct RunPlan {
    RunSettings settings;  // the fields converted, before each file's own
    StampMode mode = StampMode::PageNumbers;
    std::vector<RunFile> files;  // in the order the run takes them, each with its settings
    std::optional<StampOffPage> off_page;
    std::vector<std::string> listed;  // the folder's PDFs as listed when the run was planned
};

// A folder's PDFs as listed once, in the order the file system gives (pdfNamesIn), and those of
// them that bear the name of another's copy, each with that other's name: copies left by earlier
// runs. Throws CopyError when the folder cannot be listed.
struct FolderListing {
    std::vector<std::string> names;
    std::map<std::string, std::string> earlier_copies;
};
FolderListing listFolder(const std::filesystem::path& folder);

// Where the run writes the copy of the file listed as name, under the name's copy name (the
// mode's suffix): in the output folder chosen, or else beside it in the working folder, wherever
// a link of that name leads.
std::string outputFileOf(const RunPlan& plan, const std::string& name);

// Whether output_folder, chosen, is folder itself, however either is written.
bool isSameFolder(const std::string& output_folder, const std::string& folder);

// The plan of a run in folder, worked out in the order the run works: the fields, the mode, the
// fonts (before anything is listed or read), the files, the fit. None when both boxes are clear.
// listed, when given, is the folder's listing made a moment before, which the plan then takes
// instead of listing the folder again: the preview lists first, to show the folder's files even
// where the settings fail. With the output folder chosen as folder itself, the copies of earlier
// runs in it are no sources.
// Throws ConversionError (a field that does not convert, a label its font cannot draw),
// SettingsError (a label a bundle cannot number), CopyError (a font file missing, a folder that
// cannot be listed), and what sources throws for a count (CopyError, RunStopped).
std::optional<RunPlan> planRun(const FormValues& form, const std::filesystem::path& folder,
                               SourceSurveyor& sources, const FolderListing* listed = nullptr);

// The plan of a run taken up again (runRest in run.h): the fields and fonts as planRun readies
// them, of rest's files those present, with the settings rest holds, and their stamps' fit, the
// folder's listing as rest holds it. None when both boxes are clear.
struct RunRest;
std::optional<RunPlan> planRest(const FormValues& form, const RunRest& rest,
                                const std::set<std::string>& present, SourceSurveyor& sources);

}  // namespace morvane
