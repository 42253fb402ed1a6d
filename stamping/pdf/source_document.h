// The source document as viewers find it: opened where qpdf's own repair gives up for lack of a
// trailer or a catalog, with its pages where its page tree is lost, and with an account of what
// could not be read.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <vector>

#include "stamping/pdf/unread_part.h"

namespace morvane {

// Opens input_file with qpdf, repairing as viewers do. Throws qpdf's QPDFExc when the file
// cannot be read as a PDF, or CopyError when it cannot be opened at all. With reader, gives the
// source qpdf reads through there.
std::unique_ptr<QPDF> openSource(const std::string& input_file,
                                 std::shared_ptr<InputSource>* reader = nullptr);

// "object 5 0": an object as qpdf's accounts of it name it, and as ours do.
std::string objectText(QPDFObjGen og);

// qpdf's warnings about a source, kept by the object they name, to tell why that object could
// not be read. qpdf's own list is emptied into this one whenever it is asked.
class ReadWarnings {
  public:
    explicit ReadWarnings(QPDF& src) : src_(src) {}

    // Takes the warnings qpdf has given so far.
    void collect();

    // Where qpdf gave null for object og, what a reader of the copy lost: "object 5 0: " and
    // qpdf's account. Nothing where the null is the file's own: an object an intact file leaves
    // out is null to every reader.
    std::optional<std::string> unread(QPDFObjGen og);

    // "object 5 0: " and qpdf's account of og, or `otherwise` where it gave none.
    std::string describe(QPDFObjGen og, const std::string& otherwise);

  private:
    std::optional<std::string> account(QPDFObjGen og);
    std::optional<std::string> inObjectStream(QPDFObjGen og);

    QPDF& src_;
    std::map<QPDFObjGen, std::string> accounts_;
    bool rebuilt_ = false;  // qpdf rebuilt the file's cross-reference data
    bool damaged_ = false;  // qpdf found damage of any kind
    // Read once, and only in a damaged file: qpdf hands out a copy of the whole table.
    std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> xref_;
};

struct SourcePages {
    // Every page, in order; a page taken (see PageTaken) is null, one null shared by all.
    std::vector<QPDFPageObjectHelper> pages;
    std::vector<QPDFObjGen> objects;  // each page's own object, which a page taken was
    std::vector<bool> taken;
    std::vector<UnreadPart> unread;  // pages that could not be read, and damage to their list
};

// Called with each page that can be read, with its place in the document from 0, holding what it
// inherits from the nodes above it; true when the caller has what it needs of the page, which
// then is released: qpdf forgets it, a reference to it finds null, and it leaves the tree. Pages
// are handed on as the tree is read, so that a large file's pages are never all held at once; the
// few that cannot be (see sourcePages) once it is read, in order.
using PageTaken = std::function<bool(long long index, QPDFPageObjectHelper& page)>;

// Thrown by sourcePages when a page object taken is listed again further on in the tree: the
// second place is a copy of the page as it was read, which is gone. The caller reads the source
// again without taking pages as they are read.
struct PageListedAgain {};

// The source's pages in document order. Items of the page tree that are no page at all (a number
// or a stray word where a reference was damaged) are left out; a reference to a page that could
// not be read keeps its place, as a page that shows nothing; a page listed twice is shown twice.
// When the tree yields no page that can be read, the page objects the file holds become its
// pages, in the order they appear in the file.
// Either way the source is left with a page tree of one level, its root holding the pages not
// taken, each with what it inherited from the nodes between: qpdf walks a page tree by
// recursion, which a tree nested some ten thousand deep (a valid file) takes past the end of the
// stack.
// Throws CopyError when the tree loops, when pages exist but none can be read, and when the
// file has no page tree that can be read and no page objects either; a tree that is read whole
// and holds no page gives none.
// Calls read(j, N) as about j of the N pages the tree's root counts have been read: on a large
// file reading the tree is most of the time the source takes before its pages are copied.
// With take, each page that can be read is handed to it; a page whose /Parent is not the root,
// though it lies right under it, is handed on only once the whole tree is read, since whether it
// then inherits from the root depends on the rest of the tree.
using PagesRead = std::function<void(long long j, long long N)>;
SourcePages sourcePages(QPDF& src, ReadWarnings& warnings, const PagesRead& read = {},
                        const PageTaken& take = {});

}  // namespace morvane
