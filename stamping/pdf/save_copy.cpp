#include "stamping/pdf/save_copy.h"

#include "stamping/pdf/copy_error.h"

namespace morvane {

namespace {

// What the run says of the step that failed, before the system's account of why.
std::string reasonOf(const SaveError& failure) {
    switch (failure.step) {
        case SaveError::Step::CreateTemporary:
            return "一時ファイルを作れません (" + failure.path + ")";
        case SaveError::Step::OpenTemporary:
            return "一時ファイルを開けません";
        case SaveError::Step::PutInPlace:
            return "保存できません (" + failure.path + ")";
    }
    return "保存できません (" + failure.path + ")";
}

}  // namespace

void saveIntoPlace(const std::string& output_file, const std::function<void(FILE*)>& write,
                   Temporary first_choice, TemporarySweep* sweep) {
    try {
        atomicSave(output_file, write, first_choice, sweep);
    } catch (const SaveError& e) {
        throw CopyError(reasonOf(e), e.what(), CopyError::Detail::AfterColon);
    }
}

}  // namespace morvane
