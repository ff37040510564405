// Starting other programs and opening documents: FastExec and FastExecModule start a program
// (never through a shell) or open a document with the desktop's opener and may wait for it;
// CorShellExec opens a file with its associated program; LaunchBrowser opens a web address.
// When the program serves a remote web client, documents are copied into the web document folder
// and web addresses written there as link files instead of being opened on this machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What the global settings decide about launches; the settings layer provides it through
// SetLaunchSettingsSource.
struct TLaunchSettings {
    // The web document folder, delimiter added; empty while documents open on this machine.
    std::string WebDocDir;
    // The hardening options that forbid the maker's release notes, its diagnostic tools and its
    // web site.
    bool NoReleaseNotes = false;
    bool NoDiagTools = false;
    bool NoCorvantaWebSite = false;
    // The maker's release-notes address and web host name, as the hardening checks find them.
    std::string ReleaseNotesAddress;
    std::string MakerWebHost;
    // The desktop's opener of documents and web addresses, given the file as its one argument.
    std::string Opener = "xdg-open";
    // What starts a program with administrator rights, given the program and its arguments.
    std::string Elevator = "pkexec";
};
// The source is asked afresh at every launch; nullptr restores the defaults (no web document
// folder, no hardening).
void SetLaunchSettingsSource(std::function<TLaunchSettings()> source);

// Splits a configured command (the opener, the elevator, a browser of $BROWSER) into its words:
// blanks separate them outside double quotes, and the quotes themselves are dropped ("a b" c
// gives two words). Values never go through it: they are arguments of their own.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Arguments as one text for a log line: blanks between them, one that is empty or holds a blank,
// a tab or a double quote in double quotes, its own double quotes as \". Only for reading: what
// starts a program gets the arguments themselves.
std::string ArgumentsText(const std::vector<std::string>& arguments);
// A file is a document unless it is a program this process may execute or its extension is
// ".EXE", ".CHM" or ".BAT" (any case).
bool IsDocument(const std::string& fileName);

// FastExecModule with the folder and name parts of fileName, not elevated.
bool FastExec(const std::string& fileName, const std::vector<std::string>& params, bool wait,
              bool hideParams);
// Starts dir + name: a program with params as its arguments, each item exactly one argument
// whatever it holds (blanks, quotes, a leading "-"), any other file with the desktop's
// opener, and with runAs either through the elevator. With wait it returns when the program has
// ended, letting window messages run meanwhile. Raises Exception for a missing name, folder or
// file; false for a target the hardening options forbid and for a failed start (after its error
// box). hideParams keeps params out of the log.
bool FastExecModule(const std::string& dir, const std::string& name,
                    const std::vector<std::string>& params, bool runAs, bool hideParams, bool wait);
// Opens fileName with the program the desktop associates with it (a program runs with params as
// its arguments); a failure shows an error box.
void CorShellExec(const std::string& fileName, const std::vector<std::string>& params);
// Opens url in the browsers of $BROWSER (a colon-separated list of commands; "%s" in one stands
// for the address, else it is added as the last argument), then with the desktop's opener; shows
// a message when every attempt fails.
void LaunchBrowser(const std::string& url);
// Copies a document into the web document folder (with unique under a free name when its own is
// taken) and answers the copy's path; the file itself when it already lies there; empty when
// nothing was copied. Raises ECopyFileException when the copy fails.
std::string CopyToWebDir(const std::string& fileName, bool unique);
// Writes url as a link file into the web document folder and answers its path; empty without a
// web document folder.
std::string PopupURL(const std::string& url);
