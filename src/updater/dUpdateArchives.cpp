/*
 * Turns a failed read in the signature test into false.
 */
#include "dUpdateArchives.h"

#include "SysUtils.h"
#include "uPizLib.h"

bool StartsWithPK(const std::string& path) {
    try {
        return IsPKZipFile(path);
    } catch (const EInOutError&) {
        return false;
    }
}
