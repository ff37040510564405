/*
 * Answers an unattended run's questions: yes to abandoning the release walk, no to the rest and to
 * a value outside the enumeration.
 */
#include "UpdateQuietHost.h"

bool TQuietHost::Ask(TUpdateQuestion question, const std::string&) {
    switch (question) {
        case TUpdateQuestion::AbortReleaseWalk:
            return true;
        case TUpdateQuestion::OpenNotAZipFile:
        case TUpdateQuestion::IgnoreSiteLock:
        case TUpdateQuestion::InstallDatabaseChange:
        case TUpdateQuestion::ReturnToCaller:
            break;
    }
    return false;
}
