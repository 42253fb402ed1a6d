// Runs Morvane's real run handler on a folder, with page numbers "#/#": what pressing Run does.
// With "label" the default label is stamped too, with "embed" the fonts are embedded, with
// "through" the page numbers run on through the folder, and with "sizes" the pages keep their
// size.
// Usage: stamp_folder FOLDER [label] [embed] [through] [sizes]
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "stamping/run.h"

constexpr const char* kUsage = "usage: stamp_folder FOLDER [label] [embed] [through] [sizes]\n";

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    morvane::FormValues form;
    form.EditBox5 = "#/#";
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "label") {
            form.Val1 = true;
        } else if (arg == "embed") {
            form.options.embed_fonts = true;
        } else if (arg == "through") {
            form.options.pages_through = true;
        } else if (arg == "sizes") {
            form.options.keep_page_size = true;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (chdir(argv[1]) != 0) {
        std::cerr << argv[1] << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    try {
        morvane::main(form);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
