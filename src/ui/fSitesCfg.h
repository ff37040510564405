// The site dialog: which update site is tried first, whether the others are tried after an error,
// and whether the run is forced onto the beta site.
#pragma once

#include <string>

#include "CorForm.h"

class QCheckBox;
class QGroupBox;
class TCorButton;
class TExtStringList;
class TStringGridCb;
class TdmUpdate;

class TfmSitesCfg : public TCorFormNoDB {
    Q_OBJECT
  public:
    // Shows the engine's own site list, which it never changes; the beta password is checked
    // through the engine.
    explicit TfmSitesCfg(TdmUpdate& engine, QWidget* owner = nullptr);

    const TExtStringList& Sites;
    // Inputs, set before LoadGrid; SiteIndex, TryOtherSites and ForceBeta are the outputs on OK.
    int SiteIndex = 0;  // row of Sites, from 0
    bool TryOtherSites = false;
    bool BetaAvailable = false;
    bool ForceBeta = false;

    TStringGridCb* sgSites;
    QGroupBox* gbOptions;
    QCheckBox* cbTryOtherSites;
    QCheckBox* cbForceBeta;
    TCorButton* btnSave;
    TCorButton* btnCancel;

    // Fills the grid and the options from the inputs.
    void LoadGrid();
    void SaveChoices();
    void cbForceBetaClick();
    void SiteCheckClick(int row);

  private:
    bool BetaPasswordAccepted();

    TdmUpdate& engine_;
};

// "Remote Sites": shows the dialog for the engine's sites, current site, TryOtherSites and the
// beta flags of its site section, and on OK saves the choices through the engine. Answers the
// dialog's modal result.
int ConfigureSites(TdmUpdate& engine, QWidget* owner = nullptr);
