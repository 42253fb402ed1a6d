#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "stamping/pdf/qpdf_extensions.h"
#include "stamping/pdf/source_document.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Three pages, and two references to the second: one inside the catalog, read with it, and one
// in an object of its own that nothing reads before it is asked for.
void writeTwoReferencesToAPage(const fs::path& file, bool object_streams) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < 3; ++i) {
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
        page.replaceKey("/Contents", pdf.newStream("0 0 m 10 10 l S"));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    auto second = pages.getAllPages()[1].getObjectHandle();
    auto root = pdf.getRoot();
    root.replaceKey("/Early", QPDFObjectHandle::newArray({second}));
    root.replaceKey("/Late", pdf.makeIndirectObject(QPDFObjectHandle::newArray({second})));
    QPDFWriter writer(pdf, file.c_str());
    writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_disable);
    writer.write();
}

// A page the copy is done with is forgotten: whatever refers to it, read before or after, finds
// a null that still names the page's object, which is how links and bookmarks find their page;
// and no object made afterwards takes the number of one forgotten, not even the highest. qpdf
// gives back what it kept of the page, where it can. The same test runs with the fallback for a
// qpdf without the patch (forgotten_objects_without_patch_tests).
TEST(ForgottenObjects, StayNullUnderTheirNumbersWhichNoNewObjectTakes) {
    for (const bool object_streams : {false, true}) {
        SCOPED_TRACE(object_streams ? "in object streams" : "plain objects");
        TempDir dir;
        const fs::path file = dir.path / "a.pdf";
        writeTwoReferencesToAPage(file, object_streams);
        auto src = openSource(file.native());

        auto early = src->getRoot().getKey("/Early").getArrayItem(0);
        ASSERT_TRUE(early.isDictionary());
        const QPDFObjGen page = early.getObjGen();
        forgetObject(*src, page);
        EXPECT_TRUE(early.isNull());
        EXPECT_EQ(early.getObjGen(), page);
        EXPECT_EQ(src->getXRefTable().count(page), kQpdfForgetsObjects ? 0u : 1u)
            << (kQpdfForgetsObjects ? "qpdf kept the page's entry" : "the fallback was not built");
        auto late = src->getRoot().getKey("/Late").getArrayItem(0);
        EXPECT_TRUE(late.isNull());
        EXPECT_EQ(late.getObjGen(), page);
        EXPECT_TRUE(src->getObject(page).isNull());

        const QPDFObjGen highest = src->getXRefTable().rbegin()->first;
        src->getObject(highest).isNull();  // read, as every object forgotten has been
        forgetObject(*src, highest);
        EXPECT_TRUE(src->getObject(highest).isNull());
        const auto made = src->makeIndirectObject(QPDFObjectHandle::newDictionary());
        EXPECT_GT(made.getObjGen().getObj(), highest.getObj());
    }
}

}  // namespace
}  // namespace morvane
