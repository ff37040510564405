/*
 * Collects the change log as rows in memory, first the heading and run details, then one row per
 * listed chunk, and saves them as CSV in one go. NewChangeLogFile only chooses the folder and a
 * unique name, then hands over to WriteChangeLog without an outcome.
 */
#include "uChangeLog.h"

#include "DateUtils.h"
#include "UOSInfo.h"
#include "oDbStLst.h"
#include "uFileLib.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace {

// A version with its date and time, or the date alone when there is no version.
std::string VersionAndDate(const std::string& version, TDateTime date) {
    if (version.empty()) return DateToStr(date);
    return version + " (" + DateTimeToStr(date) + ")";
}

}  // namespace

bool WriteChangeLog(const TReleaseInfo& release, bool forceDownloadAll, const std::string& fileName,
                    const std::vector<std::string>& outcome) {
    TExtStringList rows("ChangeLog");
    rows.Add("Software Updates Change Log");
    rows.AddPair("Time:", FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()));
    rows.AddPair("User:", GetLoginUserName());
    rows.AddPair("Machine:", GetComputerNameStr());
    rows.Add("");
    rows.AddRow({"File", "Description", "Installed", "Latest"});
    for (int i = 0; i < release.Count(); ++i) {
        const TRelData& chunk = *release.chunkRelData(i);
        if (!forceDownloadAll && !chunk.NeedsUpdate()) continue;
        // An installed date of 0 stands for a chunk that was not found; a found chunk without a
        // version shows its date alone.
        const std::string installed =
            chunk.InstalledDate == 0 ? "<not found>"
                                     : VersionAndDate(chunk.InstalledVersion, chunk.InstalledDate);
        rows.AddRow(
            {chunk.Name, chunk.Desc, installed, VersionAndDate(chunk.Version, chunk.ReleaseDate)});
    }
    if (!outcome.empty()) rows.Add("");
    // Only the first line carries the label: two outcome lines give "Outcome:" with the first and
    // an empty label with the second.
    for (size_t i = 0; i < outcome.size(); ++i) rows.AddPair(i == 0 ? "Outcome:" : "", outcome[i]);
    rows.SaveToCSV(fileName);
    return FileExists(fileName);
}

std::string NewChangeLogFile(const TReleaseInfo& release, bool forceDownloadAll,
                             const std::string& updaterFolder) {
    const std::string folder = AddBackslash(AddBackslash(updaterFolder) + "Updates");
    TryForceDirectories(folder);
    const std::string fileName =
        GetUniqueFileName(folder, "UpdateLog" + FormatDateTime("yyyymmdd", Now()), ".csv");
    // An empty name tells the caller that no log file exists.
    return WriteChangeLog(release, forceDownloadAll, fileName) ? fileName : "";
}
