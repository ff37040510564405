// Update selection: which chunks to fetch, the check that stops releases that change the database
// from being installed unattended or without the special access password, and what the product
// INI records of a release the installation is up to date with.
#pragma once

#include <string>

#include "RunContext.h"

class TNetworkCopies;

class TUpdateSelection {
  public:
    // Reads the parameters and the wizard's choices; changes the release information's installed
    // versions and selection, the run state's NewDataVersion and SpecialAccessGiven, and the
    // product INI's LastUpdated and InfoFileDateTime.
    TUpdateSelection(TUserChannel& user, const TRunParameters& params, TRunState& state,
                     const TWizardChoices& choices, TReleaseInfo& release, TCorIniFile& productIni,
                     const TNetworkCopies& networkCopies);

    bool GoDownIntro();
    // Raises when the release changes the database and the host does not let the run install
    // that, and, for a special-access customer, until the special access password has been
    // accepted once.
    void CheckDatabaseUpgrade();
    // Asks until the entry is empty or accepted; true when accepted.
    bool AskSpecialAccessPassword(const std::string& caption, const std::string& prompt);
    // Records LastUpdated in the product INI.
    void SetLastUpdated();
    // Records the last-write time of the release information in use as InfoFileDateTime.
    void SetInfoFileDateTime();

  private:
    TUserChannel& user_;
    const TRunParameters& params_;
    TRunState& state_;
    const TWizardChoices& choices_;
    TReleaseInfo& release_;
    TCorIniFile& productIni_;
    const TNetworkCopies& networkCopies_;
};
