#pragma once

namespace orvella {

// Deletes every entry of the URL cache, one at a time through a walk over
// the cache. Every entry deleted after the first leaves the diagnostics line
// "Deleting <url>". An empty or unreadable cache: nothing happens and
// nothing is reported.
void ClearCache();

}  // namespace orvella
