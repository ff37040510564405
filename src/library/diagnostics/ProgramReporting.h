// What a program puts in place at start, before anything logs or shows a message: the debug
// options of the option file, the message core, and the configured logger with its exception
// handler. Below diagnostics every layer reaches them through uDebug.h, CorvDlg.h and RzCsIntf.h
// alone, and none of them builds itself when first asked.
#pragma once

#include <string>

// Installs them for the program at exePath. Later calls do nothing.
void InstallProgramReporting(const std::string& exePath);
