#include "stamping/pdf/copy_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <qpdf/Pipeline.hh>

#include "stamping/pdf/copy_objects.h"
#include "stamping/pdf/pdf_number.h"
#include "stamping/platform/number_locale.h"

namespace morvane {

namespace {

bool isRealVersion(const std::string& v) {
    return v.size() == 3 && v[1] == '.' &&
           ((v[0] == '1' && v[2] >= '0' && v[2] <= '7') || v == "2.0");
}

std::string copyVersion(const CopyPages& copy, const FileLayout& layout) {
    std::string version = layout.object_streams ? "1.5" : "1.0";
    for (const auto& v : layout.minimum_versions)
        if (isRealVersion(v) && v > version) version = v;
    // A form concatenated from several streams is compressed with Flate, which came with 1.2.
    // Only a source older than that has its pages' contents looked at before they are written.
    if (version < "1.2" && std::any_of(copy.forms.begin(), copy.forms.end(), [](const auto& f) {
            return !singleStream(f.contents).isStream();
        }))
        version = "1.2";
    return version;
}

// A page's size as a key: the same size reached by different sums of a source's numbers is
// one size, and its pages share their content.
PageSize sizeOf(const PageForm& form) { return morvane::sizeOf(placedBox(form)); }

// Whether h is set and a dictionary (qpdf asks for a handle it can resolve).
bool isDictionary(QPDFObjectHandle h) { return h.isInitialized() && h.isDictionary(); }

// The objects of its own that a form's content names, read nothing: its /Contents, or the items
// of an array in its place. (The items of an array of its own are not released, nor counted.)
template <typename Visit>
void forEachContent(const PageForm& form, Visit visit) {
    QPDFObjectHandle contents = form.contents;
    if (contents.isIndirect()) {
        visit(contents);
    } else if (contents.isArray()) {
        for (auto item : contents.aitems())
            if (item.isIndirect()) visit(item);
    }
}

// Which page contents more than one form draws (a page listed twice, or a content shared), and
// how many of those forms are still to be written; a content drawn once is done with when its
// form is.
class ContentUses {
  public:
    explicit ContentUses(const std::vector<PageForm>& forms) {
        std::vector<QPDFObjGen> all;
        for (const auto& form : forms)
            forEachContent(form, [&](QPDFObjectHandle c) { all.push_back(c.getObjGen()); });
        std::sort(all.begin(), all.end());
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i] == all[i - 1]) ++shared_.try_emplace(all[i], 1).first->second;
    }
    // Counts one use of content; true when it was the last.
    bool lastUse(QPDFObjectHandle content) {
        const auto at = shared_.find(content.getObjGen());
        return at == shared_.end() || --at->second == 0;
    }

  private:
    std::map<QPDFObjGen, int> shared_;
};

// The copy's own objects around the page forms: its pages, their shared and own content and
// their links, the page tree, the outline, the catalog and the document information.
class PagesWriter {
  public:
    PagesWriter(const CopyPages& copy, PdfFile& out, const std::string& version,
                CopyProgress& progress)
        : copy_(copy),
          out_(out),
          version_(version),
          progress_(progress),
          objects_(out, progress),
          catalog_(out.reserve()),
          tree_(out.reserve()),
          fonts_(objects_.item(copy.fonts)) {}

    void write() {
        if (copy_.forms.empty()) {
            writeBlankPage();
        } else {
            writePages();
        }
        writeTree();
        const int outline = copy_.outline.empty() ? 0 : writeOutline();
        objects_.writingFor(DocumentPart::Information);
        const int info = isDictionary(copy_.info) ? newObject(objects_.item(copy_.info)) : 0;
        writeCatalog(outline);
        out_.finish(catalog_, info);
    }

  private:
    // What the pages of one size share: the start of their dictionary, which gives the size, and
    // the streams of the content they draw alike.
    struct Kind {
        std::string page_start;
        int head = 0, tail = 0;
    };

    int newObject(const std::string& body) {
        const int number = out_.reserve();
        out_.object(number, body);
        return number;
    }

    int newStream(const std::string& data) {
        const int number = out_.reserve();
        out_.stream(number, "", 0, [&](Pipeline& p) { p.writeString(data); });
        return number;
    }

    std::string pageStart(const PageSize& size) const {
        return "<< /Type /Page /Parent " + ref(tree_) + " /MediaBox [0 0 " +
               pdfNumber(size.width, kGeometryDecimals) + " " +
               pdfNumber(size.height, kGeometryDecimals) + "]";
    }

    PageSize sizeFor(const PageForm& form) const {
        return copy_.page_size ? *copy_.page_size : sizeOf(form);
    }

    const Kind& kindOf(const PageSize& size) {
        auto [at, added] = kinds_.try_emplace(size);
        if (added) {
            const SharedContent content = copy_.shared(size);
            at->second = {pageStart(size), newStream(content.head),
                          copy_.own ? newStream(content.tail) : 0};
        }
        return at->second;
    }

    void writePages() {
        const long long N = static_cast<long long>(copy_.forms.size());
        // What many pages refer to comes first, so each reference to it is short; then the
        // pages, their forms and their own content each take a run of numbers, so that the rows
        // of the cross-reference table follow a pattern and compress to a fraction.
        const size_t n = copy_.forms.size();
        // A page, its form and its own content, an object stream's entry for every hundred of
        // those, and room for what they share.
        out_.expect(3 * n + 3 * n / 100 + 1024);
        kids_.reserve(n * (std::to_string(3 * n).size() + 5));
        kindOf(sizeFor(copy_.forms.front()));
        for (const auto& form : copy_.forms) objects_.reserveShared(form);
        first_page_ = out_.reserve(n);
        const int first_form = out_.reserve(n);
        const int first_own = copy_.own ? out_.reserve(n) : 0;
        const long long step = std::max(1LL, N / 100);
        ContentUses uses(copy_.forms);
        for (long long i = 0; i < N; ++i) {
            if (progress_.stopRequested()) throw CopyStopped();
            const PageSize size = sizeFor(copy_.forms[i]);
            const Kind& kind = kindOf(size);
            const int form = first_form + static_cast<int>(i);
            objects_.writeForm(form, copy_.forms[i]);
            if (copy_.read_again)
                forEachContent(copy_.forms[i], [&](QPDFObjectHandle content) {
                    if (uses.lastUse(content) && content.isStream())
                        objects_.release(content, copy_.read_again);
                });
            std::string contents = ref(kind.head);
            if (copy_.own) {
                const int own = first_own + static_cast<int>(i);
                const std::string data = copy_.own(copy_.forms[i].index, size);
                out_.stream(own, "", 0, [&](Pipeline& p) { p.writeString(data); });
                contents = "[" + contents + " " + ref(own) + " " + ref(kind.tail) + "]";
            }
            const int page = first_page_ + static_cast<int>(i);
            out_.object(page, kind.page_start + " /Resources << /XObject << " + kPageFormName +
                                  " " + ref(form) + " >> /Font " + fonts_ + " >> /Contents " +
                                  contents + linksOf(static_cast<size_t>(i)) + " >>");
            kids_ += ref(page) + " ";
            if ((i + 1) % step == 0 || i + 1 == N) progress_.pagesWritten(i + 1, N);
        }
    }

    // The links of the copy's page i, each an object of its own, as the page's /Annots. Links
    // come in the order of their pages, and the pages are written in order.
    std::string linksOf(size_t i) {
        std::string annots;
        for (; next_link_ < copy_.links.size() && copy_.links[next_link_].page == i; ++next_link_) {
            const Link& link = copy_.links[next_link_];
            annots +=
                ref(newObject(dictionary(link.keys, link.source_keys, link.destination))) + " ";
        }
        if (annots.empty()) return "";
        annots.pop_back();
        return " /Annots [" + annots + "]";
    }

    // A dictionary of keys given as text, of source_keys with their values from the source, of
    // a destination, and of more keys given as text.
    std::string dictionary(const std::string& keys, const SourceKeys& source_keys,
                           const std::optional<Destination>& destination,
                           const std::string& more = "") {
        std::string text = "<< " + keys;
        for (const auto& [key, value] : source_keys) objects_.appendEntry(text, key, value);
        // A destination on a page the copy does not have is left out.
        if (destination && destination->page < copy_.forms.size())
            text += " /Dest [" + ref(first_page_ + static_cast<int>(destination->page)) + " " +
                    destination->view + "]";
        return text + more + " >>";
    }

    // Not every viewer opens a document without pages, so a source without any gets one blank
    // page: there is no source page to number or label.
    void writeBlankPage() {
        const int page = out_.reserve();
        out_.object(page, pageStart(copy_.page_size.value_or(kA4)) +
                              " /Resources << >> /Contents " + ref(newStream("")) + " >>");
        kids_ += ref(page) + " ";
    }

    void writeTree() {
        if (!kids_.empty()) kids_.pop_back();
        const size_t count = std::max<size_t>(copy_.forms.size(), 1);
        out_.object(
            tree_, "<< /Type /Pages /Kids [" + kids_ + "] /Count " + std::to_string(count) + " >>");
    }

    // The outline's root; its items hang from it, each an object of its own.
    int writeOutline() {
        objects_.writingFor(DocumentPart::Outline);
        const int root = out_.reserve();
        const Items top = writeItems(copy_.outline, root);
        out_.object(root, "<< /Type /Outlines /First " + ref(top.first) + " /Last " +
                              ref(top.last) + " /Count " + std::to_string(top.shown) + " >>");
        return root;
    }

    struct Items {
        int first, last;
        long long shown;  // the items a viewer lists while their parent is open
    };

    // items, the kids of parent, linked to it and to each other. An item's /Count says how many
    // items under it a viewer lists, negated while it is closed.
    Items writeItems(const std::vector<OutlineItem>& items, int parent) {
        const int first = out_.reserve(items.size());
        long long shown = 0;
        for (size_t k = 0; k < items.size(); ++k) {
            const OutlineItem& item = items[k];
            const int number = first + static_cast<int>(k);
            std::string keys = " /Parent " + ref(parent);
            if (k > 0) keys += " /Prev " + ref(number - 1);
            if (k + 1 < items.size()) keys += " /Next " + ref(number + 1);
            if (!item.kids.empty()) {
                const Items kids = writeItems(item.kids, number);
                keys += " /First " + ref(kids.first) + " /Last " + ref(kids.last) + " /Count " +
                        std::to_string(item.open ? kids.shown : -kids.shown);
                if (item.open) shown += kids.shown;
            }
            out_.object(number, dictionary(item.keys, item.source_keys, item.destination, keys));
            ++shown;
        }
        return {first, first + static_cast<int>(items.size()) - 1, shown};
    }

    // The catalog comes last, so that where it lands tells whether the file must end in a
    // cross-reference stream, which it then declares.
    void writeCatalog(int outline) {
        std::string keys = "/Type /Catalog /Pages " + ref(tree_);
        objects_.writingFor(DocumentPart::Layers);
        if (isDictionary(copy_.layers)) keys += " /OCProperties " + objects_.item(copy_.layers);
        if (outline != 0) keys += " /Outlines " + ref(outline);
        objects_.writingFor(DocumentPart::PageLabels);
        if (isDictionary(copy_.page_labels))
            keys += " /PageLabels " + objects_.item(copy_.page_labels);
        if (!copy_.page_layout.empty()) keys += " /PageLayout " + copy_.page_layout;
        if (!copy_.page_mode.empty()) keys += " /PageMode " + copy_.page_mode;
        objects_.writeQueued();
        if (out_.endsInXRefStream() && version_ < "1.5") keys += " /Version /1.5";
        out_.object(catalog_, "<< " + keys + " >>");
    }

    const CopyPages& copy_;
    PdfFile& out_;
    const std::string version_;  // the header's
    CopyProgress& progress_;
    CopyObjects objects_;
    const int catalog_, tree_;
    const std::string fonts_;
    std::map<PageSize, Kind> kinds_;
    int first_page_ = 0;
    size_t next_link_ = 0;
    std::string kids_;
};

}  // namespace

FileLayout layoutOf(QPDF& src) {
    FileLayout layout;
    for (const auto& [og, entry] : src.getXRefTable())
        if (entry.getType() == 2) {
            layout.object_streams = true;
            break;
        }
    // A source whose header names no real version is taken as the last of PDF 1.
    const std::string header = src.getPDFVersion();
    layout.minimum_versions.push_back(isRealVersion(header) ? header : "1.7");
    // An updated file may declare a later version in its catalog than in its header.
    // Only versions that exist are taken: a copy declaring "9.9" would puzzle its readers.
    auto version = src.getRoot().getKey("/Version");
    const std::string name = version.isName() ? version.getName() : "";
    if (name.size() == 4 && isRealVersion(name.substr(1)))
        layout.minimum_versions.push_back(name.substr(1));
    return layout;
}

void writeCopyFile(const CopyPages& copy, const FileLayout& layout, const FileOutput& output,
                   CopyProgress& progress) {
    const PdfNumberLocale numbers;
    PdfFile out(output, layout.object_streams);
    const std::string version = copyVersion(copy, layout);
    out.header(version);
    PagesWriter(copy, out, version, progress).write();
}

}  // namespace morvane
