// The copy written (writeCopy) and written into place (saveCopy), noting what its pages reached
// that qpdf could not read.

#include <algorithm>

#include "stamping/copy/copy_document.h"
#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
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
        // A page's content the file lacks is lost even where the file is otherwise intact: the
        // page was meant to show it.
        if (!detail && !gap.keys_lost && isContentOf(og, gap.page))
            detail = copy_.warnings->describe(og, "not found in the file");
        if (detail) unread.push_back({gap.page, std::move(*detail), gap.part});
    }
    std::vector<UnreadPart> unread;

  private:
    // Whether og is the content, or one of the contents, of the form of page.
    bool isContentOf(QPDFObjGen og, long long page) const {
        const auto& forms = copy_.pages.forms;
        const auto form =
            std::lower_bound(forms.begin(), forms.end(), page,
                             [](const PageForm& f, long long index) { return f.index < index; });
        if (page < 0 || form == forms.end() || form->index != page) return false;
        // The writer has read the contents already, as it reports the gap.
        QPDFObjectHandle contents = form->contents;
        if (contents.isIndirect() && contents.getObjGen() == og) return true;
        if (!contents.isArray()) return false;
        for (const auto& item : contents.aitems())
            if (item.isIndirect() && item.getObjGen() == og) return true;
        return false;
    }

    const CopyDocument& copy_;
    StampingProgress& progress_;
};

}  // namespace

std::vector<UnreadPart> writeCopy(const CopyDocument& copy, const FileOutput& output,
                                  StampingProgress& progress) {
    NotingGaps noting(copy, progress);
    writeCopyFile(copy.pages, copy.layout, output, noting);
    return std::move(noting.unread);
}

std::vector<UnreadPart> saveCopy(const CopyDocument& copy, const std::string& output_file,
                                 StampingProgress& progress, Temporary first_choice,
                                 TemporarySweep* sweep) {
    std::vector<UnreadPart> unread;
    saveIntoPlace(
        output_file,
        [&](const SaveOutput& output) {
            unread = writeCopy(copy, output, progress);
            // The last moment before the copy takes its place: a source truncated or replaced
            // while it was read gave its later pages from another file, or none.
            if (copy.source_identity && identityOf(copy.source_file) != copy.source_identity)
                throw CopyError(kChangedWhileRead);
        },
        first_choice, sweep);
    return unread;
}

}  // namespace morvane
