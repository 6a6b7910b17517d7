// The presentation downloads: one presentation (Typ 2 to 7) and every presentation configured
// for a terminal (Typ 50).
#pragma once

#include "base/run_context.h"

namespace kestrov {

// Loads the presentation ctx.profile of kind ctx.typ over the open connection: the module file
// when the terminal lacks it (Typ 3 to 7), the profile package (Typ 2, 5, 6, 7) and the time
// control. Returns the result of the time-control run. A presentation without its profile row or
// whose package cannot be built ends the run: ctx.endedEarly is set and the code returned (the
// terminal's row is closed first when something of the run is already committed).
int DownloadPresentation(RunContext& ctx);

// Loads every presentation the download list assigns to ctx.terminalName (Typ 2 to 7, long or
// open-ended windows, in Typ order), the first over the open connection and each later one over a
// connection of its own. An entry whose names hold a control character (or whose module name a
// separator) is logged and passed over. Returns 10004 when a stop request ended the list; the
// error of a connection that could not be made (written into the terminal's row, it ends the
// list); 1 when an entry was passed over; otherwise the result of closing the list. A
// presentation that ends the run leaves ctx.endedEarly set and returns at once.
int DownloadAllCustomerDesigns(RunContext& ctx);

}  // namespace kestrov
