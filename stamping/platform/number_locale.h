// Numbers in PDF have a full stop before their fraction, whatever the user's locale says.
#pragma once

#include <memory>

namespace morvane {

// While it lives, the calling thread reads and writes numbers as the C locale does, keeping the
// rest of its locale. A window takes its locale from the environment, where 1.5 may be "1,5":
// qpdf 11 reads a source's numbers with atof, and formats those of the objects it makes itself
// (a flattened annotation's matrix) with the C library, so either would go wrong there. Other
// threads, the window's among them, are left as they are.
class PdfNumberLocale {
  public:
    PdfNumberLocale();
    ~PdfNumberLocale();
    PdfNumberLocale(const PdfNumberLocale&) = delete;
    PdfNumberLocale& operator=(const PdfNumberLocale&) = delete;

  private:
    struct Locales;  // the thread's locales, as the system keeps them
    std::unique_ptr<Locales> locales_;
};

}  // namespace morvane
