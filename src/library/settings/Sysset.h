// Start-up system set-up: run once by the program's entry before anything else.
#pragma once

// Within the log block "SetSystem": warns about a display of more than 96 pixels per inch (until
// the user ticks "Skip this check in future?", kept as HideDPIWarning in section Display of
// "Corvanta.ini"), with checkDateFormat about a short date format that puts the month before the
// day, and about a user locale other than English (United Kingdom); checks without a display or
// without a chosen locale are skipped. Then fixes the program's number, currency and date formats
// to the British values (FormatSettings.h), whatever the OS's regional settings say. Never raises.
void SetSystem(bool checkDateFormat);
