// What a run tells its listener while it works, and how a request to stop ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "stamping/bundle/file_names.h"
#include "stamping/run.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Everything a run reported, in order, with how much standard output it had written by then.
struct Recorder : RunProgress {
    // Both callbacks share this one shape, so a test can walk them in the order they came; kind
    // decides how a and b are read, and name stays empty for pages.
    struct Event {
        std::string kind;  // "file" or "pages"
        long long a, b;    // i and n, or j and N
        std::string name;
        // The length of the output in bytes at the moment of the call. Comparing it with the
        // length of the expected lines shows which of them were already printed.
        size_t output_so_far;
    };
    // Keeps a reference, so the stream has to outlive the recorder and be the very one handed to
    // run; otherwise the recorded sizes mean nothing.
    explicit Recorder(const std::ostringstream& out) : out(out) {}
    void fileStarted(int i, int n, const std::string& name) override {
        events.push_back({"file", i, n, name, out.str().size()});
    }
    void pagesWritten(long long j, long long N) override {
        events.push_back({"pages", j, N, "", out.str().size()});
    }
    const std::ostringstream& out;
    std::vector<Event> events;
};

TEST(RunProgress, EachFileIsAnnouncedBeforeItsReadingLineAndItsPagesCountUpToItsLength) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    writePdf(dir.path / "b.pdf", 40);
    // Expectations are built from this order, so the test does not assume that a.pdf is visited
    // first.
    const auto order = listed(dir.path);
    std::ostringstream out;
    Recorder recorder(out);
    {
        // run is given no folder, so the test enters the one holding the sources first.
        ChangeDir in(dir.path);
        run(FormValues{}, out, recorder);
    }
    // All that may be printed when the second file is announced: both lines of the first file, and
    // not yet the reading line of the second.
    const std::string first_file_lines = order[0] + "を読み込んでいます.\n" +
                                         withSuffix(order[0], "_pg.pdf") +
                                         "にページ番号を追加しました.\n";
    std::vector<Recorder::Event> pages_of[2];
    // Counts the file events seen so far, from 1, so file - 1 indexes both order and pages_of.
    int file = 0;
    for (const auto& e : recorder.events) {
        if (e.kind == "file") {
            ++file;
            // Ends the test at a third announcement, which would otherwise index past the end of
            // order and pages_of.
            ASSERT_LE(file, 2);
            EXPECT_EQ(e.a, file);
            EXPECT_EQ(e.b, 2);
            EXPECT_EQ(e.name, order[file - 1]);
            EXPECT_EQ(e.output_so_far, file == 1 ? 0 : first_file_lines.size())
                << order[file - 1] << " is announced before its reading line";
        } else {
            // With file still 0 the next line would index pages_of[-1].
            ASSERT_GT(file, 0) << "pages reported before any file";
            pages_of[file - 1].push_back(e);
        }
    }
    EXPECT_EQ(file, 2);
    for (int f = 0; f < 2; ++f) {
        const long long N = order[f] == "a.pdf" ? 3 : 40;
        ASSERT_FALSE(pages_of[f].empty()) << order[f];
        // Equal neighbours pass, and numbers may be skipped: for 40 pages, 10, 10, 40 would do,
        // but 10, 9 or an end at 39 would not.
        long long last = 0;
        for (const auto& e : pages_of[f]) {
            EXPECT_EQ(e.b, N) << order[f];
            EXPECT_GE(e.a, last) << "pages never count backwards";
            last = e.a;
        }
        EXPECT_EQ(last, N) << "the last report of " << order[f] << " says every page is written";
    }
}

// How far the reading of each source has come, and when each copy is said to be in place.
struct ReadingRecorder : RunProgress {
    struct File {
        std::vector<int> read;               // the percents told, in order
        // Zero also means not yet taken: the first report of pages that finds a percent told fixes
        // the number, and later reports leave it alone.
        size_t read_before_writing = 0;      // how many of them came before the first page written
        // No output has length -1, so a copy never said to be in place fails the comparison.
        long long copied_after_output = -1;  // the output written when the copy was in place
    };
    explicit ReadingRecorder(const std::ostringstream& out) : out(out) {}
    // Opens the entry that the calls after it fill through files.back(), so each file has to be
    // announced before its percents and pages.
    void fileStarted(int, int, const std::string&) override { files.emplace_back(); }
    void sourceRead(int percent) override { files.back().read.push_back(percent); }
    void pagesWritten(long long, long long) override {
        if (files.back().read_before_writing == 0)
            files.back().read_before_writing = files.back().read.size();
    }
    void fileCopied(int i, const RunFile&) override {
        // i counts from 1; at() throws if no such file was announced.
        files.at(i - 1).copied_after_output = static_cast<long long>(out.str().size());
    }
    const std::ostringstream& out;
    std::vector<File> files;
};

TEST(RunProgress, ReadingASourceIsToldInPercentsBeforeItsPagesAreWritten) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    writePdf(dir.path / "b.pdf", 400);
    const auto order = listed(dir.path);
    std::ostringstream out;
    ReadingRecorder recorder(out);
    {
        ChangeDir in(dir.path);
        run(FormValues{}, out, recorder);
    }
    ASSERT_EQ(recorder.files.size(), 2u);
    // Grows across the files, since the output does too: for the second file it holds four lines.
    std::string lines;
    for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(order[f]);
        const auto& file = recorder.files[f];
        ASSERT_FALSE(file.read.empty()) << "reading the source was never told";
        EXPECT_TRUE(std::is_sorted(file.read.begin(), file.read.end()));
        // The list is sorted, so equal percents would be neighbours; finding none means each is
        // greater than the one before.
        EXPECT_EQ(std::adjacent_find(file.read.begin(), file.read.end()), file.read.end())
            << "a percent is told once";
        EXPECT_EQ(file.read.back(), 100);
        EXPECT_EQ(file.read_before_writing, file.read.size()) << "all of it before the writing";
        if (order[f] == "b.pdf") {
            EXPECT_GE(file.read.size(), 50u) << "a large source is followed closely";
        }
        lines += order[f] + "を読み込んでいます.\n" + withSuffix(order[f], "_pg.pdf") +
                 "にページ番号を追加しました.\n";
        EXPECT_EQ(file.copied_after_output, static_cast<long long>(lines.size()))
            << "the copy is said to be in place after the line that announces it";
    }
}

// Asks to stop at a chosen point of the second file and notes whether a temporary copy was
// there at that moment.
struct StopInSecondFile : Recorder {
    enum class At { BeforeTheFirstFile, WhilePagesBecomeForms, DuringTheSave };
    StopInSecondFile(const std::ostringstream& out, At at, fs::path folder)
        : Recorder(out), at(at), folder(std::move(folder)) {}
    // Once stop is set it is never cleared, so every later question gets the same answer.
    bool stopRequested() override {
        if (at == At::BeforeTheFirstFile) stop = true;
        // The counter moves only in this case and once the second file has started, so the first
        // two questions there are answered no and the third yes.
        if (at == At::WhilePagesBecomeForms && second_file && ++asked_in_second_file == 3)
            stop = true;
        return stop;
    }
    void fileStarted(int i, int n, const std::string& name) override {
        Recorder::fileStarted(i, n, name);
        second_file = i == 2;
    }
    void pagesWritten(long long j, long long N) override {
        Recorder::pagesWritten(j, N);
        // Testing stop lets only the first report of the second file look for the temporary copy;
        // the request itself is passed on when stopRequested is next asked.
        if (at == At::DuringTheSave && second_file && !stop) {
            temporary_copy_seen = writingACopyIn(folder);
            stop = true;
        }
    }
    At at;
    fs::path folder;
    bool second_file = false, stop = false, temporary_copy_seen = false;
    int asked_in_second_file = 0;
};

TEST(RunProgress, AStopAbandonsTheCopyInProgressAndVisitsNoLaterSource) {
    using At = StopInSecondFile::At;
    const std::pair<const char*, At> cases[] = {
        {"before the first file", At::BeforeTheFirstFile},
        {"while the second file's pages become forms", At::WhilePagesBecomeForms},
        {"during the second file's save", At::DuringTheSave},
    };
    for (const auto& [meaning, at] : cases) {
        SCOPED_TRACE(meaning);
        TempDir dir;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) writePdf(dir.path / name, 30);
        const auto order = listed(dir.path);
        const auto copy = [](const std::string& source) { return withSuffix(source, "_pg.pdf"); };
        std::ostringstream out;
        StopInSecondFile progress(out, at, dir.path);
        {
            ChangeDir in(dir.path);
            EXPECT_THROW(run(FormValues{}, out, progress), RunStopped);
        }

        // Compared as a whole set below, so a leftover temporary file or a copy of the stopped
        // source fails as surely as a missing source.
        std::set<std::string> expected_files(order.begin(), order.end());
        std::string expected_output;
        int files_started = 0;
        if (at != At::BeforeTheFirstFile) {
            expected_files.insert(copy(order[0]));
            // The stopped file leaves its reading line but no line saying that page numbers were
            // added.
            expected_output = order[0] + "を読み込んでいます.\n" + copy(order[0]) +
                              "にページ番号を追加しました.\n" + order[1] + "を読み込んでいます.\n";
            files_started = 2;
        }
        EXPECT_EQ(namesIn(dir.path), expected_files) << "only sources and finished copies";
        EXPECT_EQ(out.str(), expected_output);
        EXPECT_EQ(std::count_if(progress.events.begin(), progress.events.end(),
                                [](const auto& e) { return e.kind == "file"; }),
                  files_started)
            << "no later source is visited";
        if (at == At::DuringTheSave) {
            EXPECT_TRUE(progress.temporary_copy_seen) << "the stop came before the save began";
        }
        // Empty only when the run stopped before any file, and then there is no finished copy to
        // check; in the other cases the first copy must have survived the stop intact.
        if (!expected_output.empty()) {
            EXPECT_TRUE(qpdfCheckClean(dir.path / copy(order[0])));
        }
    }
}

}  // namespace
}  // namespace morvane
