// What each key kept of a link or an outline item may hold. A value of another kind is left
// out: a colour that names the catalog would carry the source's whole document into the copy.
#pragma once

#include "stamping/copy/navigation/reading.h"
#include "stamping/pdf/copy_writer.h"

namespace morvane::navigation {

bool isColour(Handle h);
bool isOutlineColour(Handle h);
bool isFlags(Handle h);
bool isText(Handle h);
bool isHighlighting(Handle h);
bool isLayer(Handle h);
// [horizontal-radius vertical-radius width] and, optionally, a dash array.
bool isBorder(Handle h);

// The value of key in h, where `allowed` says it is of the kind the key allows.
void keepChecked(Handle h, const char* key, bool (*allowed)(Handle), const Owner& owner,
                 Losses& losses, SourceKeys& kept);

// A border style holds its width, style and dashes, made anew from those of the source that are
// of their kind.
void keepBorderStyle(Handle h, const Owner& owner, Losses& losses, SourceKeys& kept);

}  // namespace morvane::navigation
