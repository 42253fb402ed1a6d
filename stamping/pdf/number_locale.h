// Numbers in PDF have a full stop before their fraction, whatever the user's locale says.
#pragma once

#include <locale.h>

#include <clocale>

namespace morvane {

// While it lives, the calling thread reads and writes numbers as the C locale does, keeping the
// rest of its locale. A window takes its locale from the environment, where 1.5 may be "1,5":
// qpdf 11 reads a source's numbers with atof, and formats those of the objects it makes itself
// (a flattened annotation's matrix) with the C library, so either would go wrong there. Other
// threads, the window's among them, are left as they are.
class PdfNumberLocale {
  public:
    PdfNumberLocale() {
        const locale_t current = duplocale(uselocale(nullptr));
        if (current == nullptr) return;
        numbers_ = newlocale(LC_NUMERIC_MASK, "C", current);
        if (numbers_ == nullptr) {
            freelocale(current);
            return;
        }
        previous_ = uselocale(numbers_);
    }
    ~PdfNumberLocale() {
        if (numbers_ == nullptr) return;
        uselocale(previous_);
        freelocale(numbers_);
    }
    PdfNumberLocale(const PdfNumberLocale&) = delete;
    PdfNumberLocale& operator=(const PdfNumberLocale&) = delete;

  private:
    locale_t numbers_ = nullptr;
    locale_t previous_ = nullptr;
};

}  // namespace morvane
