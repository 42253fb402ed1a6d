// libFuzzer target: arbitrary bytes as a source PDF must give a stamped copy that reads back as
// a copy of its source, or a CopyError; never a crash, a hang, or a file left at the output path
// after a failure.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "stamping/copy/stamped_copy.h"
#include "tests/fuzz/copy_reads_back.h"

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
        return 0;
    }
    const std::string wrong = morvane::testing::copyReadsBack(input_file, output_file);
    if (!wrong.empty()) {
        fprintf(stderr, "%s\n", wrong.c_str());
        abort();
    }
    return 0;
}
