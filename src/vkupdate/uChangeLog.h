// The change log: before an installation changes any file, a small CSV table lists every chunk
// about to be updated with its installed and latest version and dates, and when, by whom and on
// which computer the update ran. The automatic logs gather in "Updates" beside the updater.
#pragma once

#include <string>
#include <vector>

class TReleaseInfo;

// Writes the table of release (installed values from its last CheckInstalled; every chunk when
// forceDownloadAll, else the chunks that need updating) to fileName, replacing it, and after it
// the outcome of the installation when given: its summary, then the reasons, one line each. True
// when the file exists afterwards.
bool WriteChangeLog(const TReleaseInfo& release, bool forceDownloadAll, const std::string& fileName,
                    const std::vector<std::string>& outcome = {});
// Writes the table to a new "Updates/UpdateLog<yyyymmdd><000..999>.csv" in updaterFolder (the
// folder of the updater's executable; "Updates" is created when missing) and returns its name, ""
// when it was not written. Raises when all 1,000 names of the day are taken.
std::string NewChangeLogFile(const TReleaseInfo& release, bool forceDownloadAll,
                             const std::string& updaterFolder);
