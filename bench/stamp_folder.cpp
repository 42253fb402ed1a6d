// Runs Morvane's real run handler on a folder, with page numbers "#/#": what pressing Run does.
// Usage: stamp_folder FOLDER
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "stamping/run.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: stamp_folder FOLDER\n";
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::cerr << argv[1] << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    morvane::FormValues form;
    form.EditBox5 = "#/#";
    try {
        morvane::main(form);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
