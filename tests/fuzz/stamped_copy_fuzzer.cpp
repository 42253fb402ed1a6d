// libFuzzer target: arbitrary bytes as a source PDF must give a stamped copy or a CopyError,
// never a crash, a hang or a file left at the output path after a failure.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "stamping/stamped_copy.h"

namespace {

std::string workFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "morvane-fuzz-XXXXXX").native();
    if (!mkdtemp(templ.data())) abort();
    return templ;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = workFolder();
    static const morvane::RunSettings settings = [] {
        morvane::FormValues form;
        form.EditBox5 = "#/#";
        return morvane::toRunSettings(form);
    }();
    const std::string input_file = folder + "/in.pdf";
    const std::string output_file = folder + "/in_int_pg.pdf";
    FILE* f = fopen(input_file.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
    unlink(output_file.c_str());
    try {
        morvane::stampedCopy(input_file, output_file, settings,
                             morvane::StampMode::TextAndPageNumbers);
    } catch (const morvane::CopyError&) {
        // A failed copy must leave nothing at the output path.
        if (access(output_file.c_str(), F_OK) == 0) abort();
    }
    return 0;
}
