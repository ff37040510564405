// Small file operations that several of the engine's steps share.
#pragma once

#include <string>
#include <vector>

// Deletes the file, clearing the read-only attribute when that is what stops it.
bool ForceDeleteFile(const std::string& fileName);
// Shows a file that arrived instead of an archive (typically a proxy's page) as a web page,
// through a ".htm" copy. Raises "Failed to Delete " + copy when an old copy stays.
void OpenAsHtml(const std::string& fileName);
// The plain files in folder that are packages of these chunk prefixes ("Prefix_*.zip", case
// ignored) and, withPartials, what broken downloads of them left (".Prefix_*.zip.partial*"). One
// listing of the folder serves every prefix, so that a step over many chunks stays linear.
std::vector<std::string> PackageFilesIn(const std::string& folder,
                                        const std::vector<std::string>& prefixes,
                                        bool withPartials);
