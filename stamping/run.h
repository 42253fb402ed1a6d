// The run handler: converts the window's fields, chooses the mode, and stamps every PDF of
// the working folder in the order the file system lists them (a bundle's in natural name
// order), printing progress lines.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "stamping/bundle/bundle.h"
#include "stamping/pdf/unread_part.h"
#include "stamping/run_progress.h"
#include "stamping/run_settings.h"

namespace morvane {

// One run in the process's working folder, progress on standard output. Failures are
// exceptions that end the run where they happen; nothing is caught here.
void main(const FormValues& form);

// The same run, telling progress which file and page it has reached; when progress asks to
// stop, the copy in progress is abandoned and RunStopped ends the run.
void main(const FormValues& form, RunProgress& progress);

// The same runs, with progress lines written (and flushed one by one) to out, and the warnings
// for copies that cannot show all of their source to err (standard error unless given).
void run(const FormValues& form, std::ostream& out);
void run(const FormValues& form, std::ostream& out, RunProgress& progress);
void run(const FormValues& form, std::ostream& out, std::ostream& err, RunProgress& progress);

// What is left of a run that failed or was stopped, for taking it up again: the files it had not
// yet copied, in its order and with the settings it gave them (a bundle's numbers and page counts
// with them, the fonts not), the files it failed at, and the folder's PDFs as it first listed
// them. The window keeps it with the run's outcome; the run itself keeps nothing.
struct RunRest {
    std::vector<RunFile> files;
    std::vector<std::string> skipped;  // failed at, in this run or in the parts of it before
    std::vector<std::string> listed;
};

// Takes up a run of form where it ended, in the working folder: copies the files of rest in
// their order with the settings they hold, as run does, and no other file, so no copy is stamped
// twice. The files skipped are named again on err and to progress; so is a file of rest gone
// from the folder, which is passed over, and the PDFs added since the run first listed the
// folder, which are left alone. A file counted for numbers through the folder whose count differs
// now stops the run at its turn, as in run.
void runRest(const FormValues& form, const RunRest& rest, std::ostream& out, std::ostream& err,
             RunProgress& progress);
void mainRest(const FormValues& form, const RunRest& rest, RunProgress& progress);

// The names of folder's PDFs, as a run takes them: listed once, in the order the file system
// gives, by hasPdfExtension alone. The folder and the names are in UTF-8, as every path of the
// core (stamping/platform/files.h).
std::vector<std::string> pdfNamesIn(const std::string& folder);

// The absolute path a run reads the listed name from, symbolic links followed, resolved against
// the working folder.
std::string inputFileOf(const std::string& name);

// What a copy could not show of its source, as a run tells it and as the preview does: one
// sentence for each kind of loss (pagesReadInPart, partReadInPart), in the order each kind was
// first met, and qpdf's account of the first loss, said once for the whole file.
struct Losses {
    std::vector<std::string> what;
    std::string detail;
};
// unread as a copy returns it: the parts of the document first, then page by page.
Losses lossesOf(const std::vector<UnreadPart>& unread);

// What a run in a folder would take, told before it starts.
struct FolderSurvey {
    int pdfs = 0;                 // the names a run stamps
    int earlier_copies = 0;       // of those, the ones named as the copy of another
    int other_case = 0;           // names ending in ".PDF", ".Pdf"...: a run skips them
    bool output_is_here = false;  // the output folder chosen is this folder
    bool writable = true;         // the folder the copies go into takes them
    int copies_replaced = 0;      // in an output folder elsewhere, the copies a run would replace
};
// Throws CopyError, as a run does, when the folder cannot be listed. output_folder is the
// option's, empty where copies go beside their sources.
FolderSurvey surveyFolder(const std::string& folder, const std::string& output_folder = {});

}  // namespace morvane
