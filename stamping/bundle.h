// A folder stamped as one bundle: the files in natural name order, the label counted up from
// file to file, the page numbers running on through the folder. Outside a bundle a run takes the
// folder's files as listed, each with the same settings.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stamping/run_settings.h"

namespace morvane {

// The label's last run of decimal digits, of any script, counted up by steps: each digit keeps
// its kind and width, and a run that overflows grows by one digit of its first digit's kind
// (資料09 + 1 = 資料10, ９ + 1 = １０). A label without digits stays as it is.
std::string countedUp(std::string_view label, long long steps);

// Whether countedUp changes the label: it holds a decimal digit.
bool hasDigits(std::string_view label);

// Natural name order: runs of decimal digits by their value ("資料2" before "資料10"), the rest
// by code point; names that compare equal so ("a01", "a1") by code point throughout.
bool naturalLess(std::string_view a, std::string_view b);

// Either counting option makes the run a bundle.
bool isBundle(const RunOptions& options);

// The names among names that a copy of another of them bears, in any mode, each with the name
// of its source: copies left by earlier runs.
std::map<std::string, std::string> earlierCopies(const std::vector<std::string>& names);

// The PDFs a run takes, in its order: all as listed; or a bundle's in natural name order, less
// the copies of earlier runs, which would otherwise take numbers of the bundle.
std::vector<std::string> runOrder(std::vector<std::string> names, const RunOptions& options);

// One file of a run as the run takes it.
struct RunFile {
    std::string name;            // as listed
    RunSettings settings;        // what its copy is made with
    std::optional<long long> N;  // its page count, when counted
};

// A file's page count by its name as listed; throws as the file's copy would fail.
using PageCounter = std::function<long long(const std::string& name)>;

// The files of a run in the order it takes them (runOrder), each with its own settings. Outside
// a bundle: the run's settings throughout. In a bundle: with count_label
// the label counted up once per file; with pages_through each file's first number follows the
// previous file's last, and "#/#" shows the bundle's total. count_pages, when given, is asked
// for every file in the run's order before anything else is done; pages_through needs it.
std::vector<RunFile> filesOfRun(std::vector<std::string> names, const RunSettings& settings,
                                const PageCounter& count_pages = {});

// The page numbers that the copies of first to last take, as the copies show them: "3～5",
// "3/6～5/6" for "#/#", "6" for one page; empty without pages or uncounted.
std::string numbersTaken(const RunFile& first, const RunFile& last);

}  // namespace morvane
