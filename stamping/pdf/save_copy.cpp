#include "stamping/pdf/save_copy.h"

#include <filesystem>

#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"

namespace morvane {

namespace {

// What the run says of the step that failed, before the system's account of why.
std::string reasonOf(const SaveError& failure) {
    // Which step found the disk full matters less than which disk it is.
    if (failure.no_space) {
        const bool of_folder = failure.step == SaveError::Step::CreateTemporary;
        return noSpaceIn(of_folder ? failure.path
                                   : std::filesystem::path(failure.path).parent_path().native());
    }
    switch (failure.step) {
        case SaveError::Step::CreateTemporary:
            return noTemporaryIn(failure.path);
        case SaveError::Step::OpenTemporary:
            return kTemporaryNotOpened;
        case SaveError::Step::PutInPlace:
            return cannotSave(failure.path);
    }
    return cannotSave(failure.path);
}

}  // namespace

void saveIntoPlace(const std::string& output_file,
                   const std::function<void(const SaveOutput&)>& write, Temporary first_choice,
                   TemporarySweep* sweep) {
    try {
        atomicSave(output_file, write, first_choice, sweep);
    } catch (const SaveError& e) {
        throw CopyError(reasonOf(e), e.what(), CopyError::Detail::AfterColon);
    }
}

}  // namespace morvane
