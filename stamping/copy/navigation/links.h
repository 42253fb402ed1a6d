// The links the copy keeps: where each lands on the copy's page, and whether it leads anywhere a
// reader of the copy can safely follow.
#pragma once

#include <optional>
#include <string>

#include "stamping/copy/navigation.h"
#include "stamping/copy/navigation/destinations.h"
#include "stamping/copy/navigation/reading.h"
#include "stamping/pdf/copy_writer.h"

namespace morvane::navigation {

// Where an annotation or outline item leads: its /Dest, or its action's. A URI action and a
// named action that moves within the document are added to keys; any other action (a script,
// a program, another file, a URI that is one of these) is not, and gives false.
bool leadsTo(Handle h, const Owner& owner, Destinations& destinations, Losses& losses,
             std::string& keys, std::optional<Destination>& destination);

// The copy's link made from a source link on the copy's page `page`, or none when it leads
// nowhere the copy can follow or lies wholly off the page.
std::optional<Link> linkOnCopy(const SourceLink& source, size_t page, const Placed& placed,
                               Destinations& destinations, Losses& losses);

}  // namespace morvane::navigation
