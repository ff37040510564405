/*
 * Checks display resolution, date format and locale at start-up, warns the user about unsuitable
 * values, and then sets the global FormatSettings to British values. Each check reads the system
 * state and returns early when there is nothing to report. The checks share one try block, so a
 * standard exception in one skips those after it but not the format assignment. What they keep
 * between runs is a single flag, the user's wish not to see the display warning again.
 */
#include "Sysset.h"

#include "AppExceptions.h"
#include "CorvDlg.h"
#include "FormatSettings.h"
#include "Locale.h"
#include "RzCsIntf.h"
#include "UOSInfo.h"
#include "oCorINI.h"
#include "uDebug.h"
#include "uStrLib.h"

namespace {
constexpr int kStandardPixelsPerInch = 96;
constexpr int kEnglishUnitedKingdom = 2057;
constexpr int kLocaleSystemDefault = 2048;
constexpr int kWindowsVista = 9;
const char* const kDisplaySettingsFile = "Corvanta.ini";

void CheckDisplay() {
    const int pixelsPerInch = ScreenPixelsPerInch();
    // Exactly 96 pixels per inch counts as normal. The INI file is consulted only above that, so
    // an ordinary display causes no file access here.
    if (pixelsPerInch <= kStandardPixelsPerInch ||
        ReadIniBool(kDisplaySettingsFile, "Display", "HideDPIWarning", false))
        return;
    std::string text =
        ApplicationTitle() +
        " has detected that the system is set to use \"Large Fonts\" with a DPI greater than 96.\r"
        "On this setting, you will need to resize all screens, some information may still be "
        "hidden.\r"
        "We strongly recommend that you leave the program, reset to \"Small Fonts\" with a DPI of "
        "96 or less, and re-run.";
    if (GetOSKind() != kWindowsVista)
        text += "This can normally be done in the \"Advanced\" section of Display Settings";
    bool skipInFuture = false;
    MsgDlgCheck(text, "Skip this check in future?", skipInFuture, TMsgDlgType::mtWarning, mbOK);
    // Written whatever the user chose: an unticked box stores false, and the warning returns at
    // the next start.
    WriteIniBool(kDisplaySettingsFile, "Display", "HideDPIWarning", skipInFuture);
}

// The upper-cased format holds "M", the format's date separator and "D" in that order.
bool MonthBeforeDay(const std::string& shortDateFormat) {
    const std::string upper = UpperCase(shortDateFormat);
    // The first character other than D, M or Y is taken as the separator. For "M/d/yyyy" that is
    // "/", found after the month and followed by D, so the answer is true. "dd/MM/yyyy" has no D
    // after its second "/", so the answer is false. "yyyy-MM-dd" also counts as month before day.
    const size_t separatorAt = upper.find_first_not_of("DMY");
    if (separatorAt == std::string::npos) return false;
    const size_t month = upper.find('M');
    // A missing month is passed on as npos instead of being used in month + 1, which would wrap to
    // 0 and search from the start.
    const size_t separator =
        month == std::string::npos ? month : upper.find(upper[separatorAt], month + 1);
    return separator != std::string::npos && upper.find('D', separator + 1) != std::string::npos;
}

void CheckDateFormat() {
    const std::string shortDateFormat = platform::UserShortDateFormat();
    // An empty format, or one without a separator, also returns here without a message.
    if (!MonthBeforeDay(shortDateFormat)) return;
    ShowTypedMsg(ApplicationTitle() + " has detected that the system is set to use" + " \"" +
                     shortDateFormat + "\" as a date format.\r" +
                     "This may cause problems when importing data from other applications.\r" +
                     "We strongly recommend that you leave the program, reset to a British date "
                     "format, and re-run.",
                 TMsgDlgType::mtWarning);
}

void CheckLocale() {
    const std::string localeName = platform::UserLocaleName();
    const int localeId = platform::LocaleIdOf(localeName);
    // Logged ahead of the early return, so the log shows the locale even when no warning appears.
    LogDebugInt("GetUserDefaultLCID", localeId);
    LogDebugInt("LOCALE_SYSTEM_DEFAULT", kLocaleSystemDefault);
    // No word-processor integration reports a language or a file here.
    LogDebugValue("GetWordRegistryLanguage", "");
    LogDebugValue("GetWordRegistryFileName", "");
    if (localeName.empty() || localeId == kEnglishUnitedKingdom) return;
    LogDebugInt("GetUserDefaultLCID", localeId);
    ShowTypedMsg(
        "Your system is not set to use English (U.K.) as the default locale.\r"
        "This will cause problems with Microsoft Office, especially printing and date formats.\r"
        "You can correct this in Regional Setting in Control Panel",
        TMsgDlgType::mtWarning);
}
}  // namespace

void SetSystem(bool checkDateFormat) {
    // Must stay paired with ExitMethod below; the catch block between them lets a failed check
    // still reach the closing entry.
    CodeSiteLog().EnterMethod("SetSystem");
    try {
        CheckDisplay();
        if (checkDateFormat) CheckDateFormat();
        CheckLocale();
    } catch (const std::exception& e) {
        // The checks only warn; the formats below are what the program relies on.
        CodeSiteLog().SendException("SetSystem", e);
    }
    FormatSettings = BritishFormatSettings();
    CodeSiteLog().ExitMethod("SetSystem");
}
