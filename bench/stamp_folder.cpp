// Runs Morvane's real run handler on a folder, with page numbers "#/#": what pressing Run does.
// With "label" the default label is stamped too, and with "embed" the fonts are embedded.
// Usage: stamp_folder FOLDER [label] [embed]
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "stamping/run.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::cerr << "usage: stamp_folder FOLDER [label] [embed]\n";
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
        } else {
            std::cerr << "usage: stamp_folder FOLDER [label] [embed]\n";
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
