// A folder stamped as one bundle: the files in natural name order, the label counted up from
// file to file or numbered from each file's name, the page numbers running on through the folder.
// Outside a bundle a run takes the folder's files as listed, each with the same settings. What a
// bundle works out is data for each copy; making the copies is the run's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stamping/bundle/numbering.h"
#include "stamping/run_settings.h"

namespace morvane {

// Natural name order of names as a person reads them, composed (composedName): runs of decimal
// digits by their value ("資料2" before "資料10"), the rest by code point; names that compare equal
// so ("a01", "a1") by their bytes as listed.
bool naturalLess(std::string_view a, std::string_view b);

// Any numbering option makes the run a bundle.
bool isBundle(const RunOptions& options);

// The names among names that a copy of another of them bears, in any mode, each with the name
// of its source: copies left by earlier runs.
std::map<std::string, std::string> earlierCopies(const std::vector<std::string>& names);

// The PDFs a run takes, in its order: all as listed; or a bundle's in natural name order, less
// the copies of earlier runs, which would otherwise take numbers of the bundle. With numbers from
// names, in exhibit order: by the number each name starts with, then its branch, a name without
// one first (甲1, 甲2, 甲2-1, 甲2の2, 甲第3号証, 甲4 契約書), equal ones in natural order; the
// names that give no number after them all.
std::vector<std::string> runOrder(std::vector<std::string> names, const RunOptions& options);

// One file of a run as the run takes it.
struct RunFile {
    std::string name;            // as listed
    RunSettings settings;        // what its copy is made with
    std::optional<long long> N;  // its page count, when counted
    // With numbers from names, a name that gives the label none, and why: the file is left out,
    // with no copy, and takes no page numbers.
    std::optional<NumberInName> missing_number;
};

// A file's page count by its name as listed; throws as the file's copy would fail.
using PageCounter = std::function<long long(const std::string& name)>;

// The files of a run in the order it takes them (runOrder), each with its own settings. Outside
// a bundle: the run's settings throughout. In a bundle, where mode stamps the label: with
// numbers_from_names each label takes its file's name's number (numberInName, withNameNumber),
// and a name without one is left out (missing_number); else with count_label the label is
// counted up once per file. With pages_through each file's first number follows the previous
// file's last, and "#/#" shows the bundle's total. count_pages, when given, is asked for every
// file not left out, in the run's order, after the labels are worked out; pages_through needs it.
// Throws SettingsError, before counting, when the label holds no number to number, or a kanji
// numeral would overflow.
std::vector<RunFile> filesOfRun(std::vector<std::string> names, const RunSettings& settings,
                                StampMode mode, const PageCounter& count_pages = {});

// The page numbers that the copies of first to last take, as the copies show them: "3～5",
// "3/6～5/6" for "#/#", "6" for one page; empty without pages or uncounted.
std::string numbersTaken(const RunFile& first, const RunFile& last);

}  // namespace morvane
