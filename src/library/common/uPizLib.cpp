#include "uPizLib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CorvDlg.h"
#include "cBackupNoDB.h"
#include "cZip.h"
#include "uFileLib.h"
#include "uStrLib.h"

void ExtractFromPiz(const std::string& fileName, const std::string& destDir,
                    const std::string& pizFile, std::string& extracted, bool keepPizTime,
                    const std::string& password) {
    if (fileName == "*.*")
        throw EAssertionFailed(
            "ExtractFromPiz must NEVER be called with \"*.*\" as the sFileName parameter");
    extracted.clear();
    const std::string dir = AddBackslash(destDir);
    // An executable "/opt/app/prog.exe" gives "/opt/app/prog.piz".
    const std::string archive =
        pizFile.empty() ? ChangeFileExt(GetExePath() + GetExeFileName(), ".piz") : pizFile;
    if (!FileExists(archive)) {
        ShowInfoMsg("Cannot find archive file '" + archive + "' [ExtractFromPiz]");
        return;
    }
    const std::string target = dir + fileName;
    // Zero retries means a single attempt. Its result is ignored because the existence test below
    // decides.
    DeleteFileWithRetry(target, 0);
    if (FileExists(target)) {
        ShowInfoMsg("File '" + fileName + "' already exists in '" + dir +
                    "' and cannot be deleted\rCheck you do not have the file open already");
        return;
    }

    TBackupNoDB backup;
    backup.SetQuiet(true);
    backup.SetBaseDirectory(dir);
    backup.SetFilter(fileName);
    backup.SetPassword(password);
    backup.Restore(archive);

    if (!FileExists(target)) return;
    extracted = target;
    // From here on `extracted` is set, so a failure to copy the date is shown but does not undo
    // the extraction.
    if (!keepPizTime) return;
    const TDateTime archiveDate = GetFileDateTime(archive);
    if (archiveDate == -1) {
        ShowErrorMsg("ExtractFromPiz on " + extracted + " failed to get the time -1");
        return;
    }
    // Cleared so the message cannot show a stale error number; -1 stands for a failure that set
    // none.
    errno = 0;
    if (!SetFileDateTime(extracted, archiveDate))
        ShowErrorMsg("ExtractFromPiz on " + extracted + " failed to set the time " +
                     IntToStr(errno ? errno : -1));
}

bool VerifyZipArchive(const std::string& zipFile, const std::string& password,
                      bool raiseIfInvalid) {
    // A missing file raises even when raiseIfInvalid is false.
    if (!FileExists(zipFile))
        throw Exception("[VerifyZipArchive] Zip file does not exist. " + zipFile);
    const bool valid = TCorZip::ValidZip(zipFile, password);
    if (!valid && raiseIfInvalid) throw Exception("[VerifyZipArchive] Invalid Archive: " + zipFile);
    return valid;
}
