// Which source objects go into a copy, and under which of the copy's numbers: the page forms and
// everything they reach, each written once, when the first reference to it is written.
#pragma once

#include <array>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <utility>
#include <vector>

#include "stamping/pdf/page_form.h"
#include "stamping/pdf/pdf_file.h"

namespace morvane {

class CopyObjects {
  public:
    explicit CopyObjects(PdfFile& file) : file_(file) {}

    // h as it appears inside another object: an indirect object by its reference, numbered and
    // queued to be written on its first appearance.
    void appendItem(std::string& out, QPDFObjectHandle h);
    std::string item(QPDFObjectHandle h);

    // Numbers what forms share: their bounding boxes and resources.
    void reserveShared(const PageForm& form);

    // The form object `number`, then everything it reaches that is not yet written.
    void writeForm(int number, PageForm form);

    // Writes the source objects referred to so far, and those they refer to.
    void writeQueued();

  private:
    void appendValue(std::string& out, QPDFObjectHandle h);
    void appendStreamKeys(std::string& out, QPDFObjectHandle stream,
                          const std::function<bool(const std::string&)>& replaced);
    void writeStream(int number, QPDFObjectHandle stream);
    std::string boxFor(const Box& b);

    PdfFile& file_;
    std::map<std::pair<QPDF*, QPDFObjGen>, int> numbers_;
    std::vector<std::pair<QPDFObjectHandle, int>> queue_;
    std::map<std::array<double, 4>, int> boxes_;
};

}  // namespace morvane
