// Start-up system set-up: run once by the program's entry before anything else.
#pragma once

// Logs the block "SetSystem" and fixes the program's number, currency and date formats to the
// British values (FormatSettings.h), whatever the OS's regional settings say.
void SetSystem(bool checkDateFormat);
