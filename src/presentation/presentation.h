// The presentation downloads: one presentation (Typ 2 to 7) and every presentation configured
// for a terminal (Typ 50).
#pragma once

#include "base/run_context.h"

namespace kestrov {

// Loads the presentation ctx.profile of kind ctx.typ over the open connection: the module file
// when the terminal lacks it (Typ 3 to 7), the profile package (Typ 2, 5, 6, 7) and the time
// control. Returns the result of the time-control run, or, when that succeeded, the failure an
// earlier part wrote into the terminal's row (0 when the row shows none). A presentation without
// its profile row or whose package cannot be built ends the run: ctx.endedAtOnce is set and the
// code returned (the terminal's row is closed first when something of the run is already
// committed).
int DownloadPresentation(RunContext& ctx);

// Loads every presentation the download list assigns to ctx.terminalName (Typ 2 to 7, long or
// open-ended windows, in Typ order), the first over the open connection and each later one over a
// connection of its own. An entry whose names hold a control character (or whose module name a
// separator) is logged and passed over; an entry that fails does not stop the list, except a
// connection that could not be made (its error is written into the terminal's row and ends the
// list). Returns 10004 when a stop request ended the list; otherwise the code of the first entry
// that failed (its result, a connection's error, 1 for an entry passed over), which the log's
// closing lines name (the run driver's ending writes it into the row when a later entry wrote
// something else there); without a failed entry the result of closing the list. A presentation
// that ends the run leaves ctx.endedAtOnce set and returns at once.
int DownloadAllCustomerDesigns(RunContext& ctx);

}  // namespace kestrov
