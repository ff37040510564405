// The host of an unattended run: it shows nothing (the engine logs every line and message itself)
// and answers every question as a quiet run must.
#pragma once

#include "UpdateHost.h"

class TQuietHost final : public TUpdateHost {
  public:
    TMemoLines* Memo(TMemoName) override { return nullptr; }
    TProgressPanel* ProgressPanel() override { return nullptr; }
    TStatusLabel* StatusLabel() override { return nullptr; }
    void Status(TUpdateStatusKind, const std::string&) override {}
    void DownloadProgress(const TDownloadProgress&) override {}
    void ShowMessage(const std::string&, TMsgDlgType) override {}
    // Nothing is opened and no lock ignored; the long walk is abandoned; a database change waits
    // for a run someone attends; nothing is started at the end.
    bool Ask(TUpdateQuestion question, const std::string& text) override;
    // Never accepted: no one is there to type it.
    std::optional<std::string> EnterSpecialAccessCode(const std::string&,
                                                      const std::string&) override {
        return std::nullopt;
    }
    void ProcessMessages() override {}
};
