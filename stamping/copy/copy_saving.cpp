// The copy written into place (saveCopy), noting what its pages reached that qpdf could not read.

#include "stamping/copy/copy_document.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/save_copy.h"

namespace morvane {

namespace {

// Passes the writer's news on to the run, and notes the source objects the copy holds as null
// or with lost keys because qpdf could not read them.
class NotingGaps : public CopyProgress {
  public:
    NotingGaps(const CopyDocument& copy, StampingProgress& progress)
        : copy_(copy), progress_(progress) {}
    void pagesWritten(long long j, long long N) override { progress_.pagesWritten(j, N); }
    bool stopRequested() override { return progress_.stopRequested(); }
    void gapWritten(const SourceGap& gap) override {
        const QPDFObjGen og(gap.object, gap.generation);
        // A reference to a source page (a link in some resource) finds nothing in any copy.
        if (!gap.keys_lost && pageOf(copy_.source_pages, og)) return;
        auto detail = gap.keys_lost ? copy_.warnings->describe(og, "a key could not be read")
                                    : copy_.warnings->unread(og);
        if (detail) unread.push_back({gap.page, std::move(*detail), gap.part});
    }
    std::vector<UnreadPart> unread;

  private:
    const CopyDocument& copy_;
    StampingProgress& progress_;
};

}  // namespace

std::vector<UnreadPart> saveCopy(const CopyDocument& copy, const std::string& output_file,
                                 StampingProgress& progress, Temporary first_choice,
                                 TemporarySweep* sweep) {
    NotingGaps noting(copy, progress);
    saveIntoPlace(
        output_file,
        [&](const SaveOutput& output) { writeCopyFile(copy.pages, copy.layout, output, noting); },
        first_choice, sweep);
    return std::move(noting.unread);
}

}  // namespace morvane
