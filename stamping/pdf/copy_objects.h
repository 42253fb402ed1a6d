// Which source objects go into a copy, and under which of the copy's numbers: the page forms and
// everything they reach, each written once, when the first reference to it is written.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stamping/pdf/copy_progress.h"
#include "stamping/pdf/page_form.h"
#include "stamping/pdf/pdf_file.h"

namespace morvane {

// A page's content as one stream, where it is one (alone or in an array of one); otherwise it is
// concatenated into its form.
QPDFObjectHandle singleStream(QPDFObjectHandle contents);

class CopyObjects {
  public:
    // Tells progress of the source objects the copy holds as null or with lost keys.
    CopyObjects(PdfFile& file, CopyProgress& progress) : file_(file), progress_(progress) {}

    // h as it appears inside another object: an indirect object by its reference, numbered and
    // queued to be written on its first appearance.
    void appendItem(std::string& out, QPDFObjectHandle h);
    std::string item(QPDFObjectHandle h);
    // " /key value", as a dictionary of the source holds it: nothing for a null value (a
    // missing key), and a key qpdf could not read reported for the object being written.
    void appendEntry(std::string& out, const std::string& key, QPDFObjectHandle value);

    // Numbers what forms share: their bounding boxes and resources, each on behalf of the first
    // form that uses it.
    void reserveShared(const PageForm& form);

    // What is queued from here on, up to the next form, is on behalf of a part of the document
    // that belongs to no page.
    void writingFor(DocumentPart part);

    // The form object `number`, then everything it reaches that is not yet written.
    void writeForm(int number, const PageForm& form);

    // Writes the source objects referred to so far, and those they refer to.
    void writeQueued();

    // Releases a written page content from its source, to be read again by read_again should
    // anything refer to it later.
    void release(QPDFObjectHandle content,
                 const std::function<QPDFObjectHandle(QPDFObjGen)>& read_again);

  private:
    // A source object queued to be written under `number`, for the page or part of the
    // document that first reached it.
    struct Queued {
        QPDFObjectHandle object;
        int number;
        long long page;
        DocumentPart part;
    };

    void appendValue(std::string& out, QPDFObjectHandle h);
    QPDFObjectHandle unreleased(QPDFObjectHandle h);
    void reportGap(QPDFObjGen og, bool keys_lost);
    void reportUnreadContents(const PageForm& form);
    void appendStreamKeys(std::string& out, QPDFObjectHandle stream,
                          const std::function<bool(const std::string&)>& replaced);
    void writeStream(int number, QPDFObjectHandle stream);
    std::string boxFor(const Box& b);

    PdfFile& file_;
    CopyProgress& progress_;
    std::map<std::pair<QPDF*, QPDFObjGen>, int> numbers_;
    std::vector<Queued> queue_;
    std::map<std::array<double, 4>, int> boxes_;
    // What is being written: on behalf of which source page or part of the document, and inside
    // which source object.
    long long page_ = 0;
    DocumentPart part_ = DocumentPart::PageList;
    QPDFObjGen object_;
    std::set<std::pair<QPDFObjGen, bool>> gaps_;  // reported once each
    // Contents released, by object number (a bit for each number, for copies of many pages),
    // from the one source that holds them; and those met again, as read again.
    QPDF* released_from_ = nullptr;
    std::vector<bool> released_;
    std::map<QPDFObjGen, QPDFObjectHandle> read_again_;
    std::function<QPDFObjectHandle(QPDFObjGen)> reader_;
};

}  // namespace morvane
