// Small file operations that several of the engine's steps share.
#pragma once

#include <string>

// Deletes the file, clearing the read-only attribute when that is what stops it.
bool ForceDeleteFile(const std::string& fileName);
// Shows a file that arrived instead of an archive (typically a proxy's page) as a web page,
// through a ".htm" copy. Raises "Failed to Delete " + copy when an old copy stays.
void OpenAsHtml(const std::string& fileName);
