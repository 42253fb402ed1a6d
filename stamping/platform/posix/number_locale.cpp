/*
 * Gives the calling thread a copy of its locale with C numerics, until destruction restores the
 * previous one.
 */
#include "stamping/platform/number_locale.h"

#include <locale.h>

#include <clocale>

namespace morvane {

struct PdfNumberLocale::Locales {
    locale_t numbers = nullptr;
    locale_t previous = nullptr;
};

PdfNumberLocale::PdfNumberLocale() : locales_(std::make_unique<Locales>()) {
    const locale_t current = duplocale(uselocale(nullptr));
    if (current == nullptr) return;
    locales_->numbers = newlocale(LC_NUMERIC_MASK, "C", current);
    if (locales_->numbers == nullptr) {
        // newlocale takes over current only when it succeeds.
        freelocale(current);
        return;
    }
    locales_->previous = uselocale(locales_->numbers);
}

PdfNumberLocale::~PdfNumberLocale() {
    if (locales_->numbers == nullptr) return;
    // The thread must leave this locale before it is freed.
    uselocale(locales_->previous);
    freelocale(locales_->numbers);
}

}  // namespace morvane
