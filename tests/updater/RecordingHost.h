// The engine's host in tests: it keeps the memos and records status texts, questions and pauses.
// It stands in for a run someone attends whose user answers No to every question put to them,
// and shows message boxes through the message core, as the wizard does.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvDlg.h"
#include "UpdateHost.h"

class RecordingHost : public TUpdateHost {
  public:
    TMemoLines* Memo(TMemoName name) override { return memos.at(name); }
    TProgressPanel* ProgressPanel() override { return progressPanel; }
    TStatusLabel* StatusLabel() override { return statusLabel; }
    void Status(TUpdateStatusKind kind, const std::string& text) override {
        statuses.emplace_back(kind, text);
        if (onStatus) onStatus(kind, text);
    }
    void DownloadProgress(const TDownloadProgress& progress) override {
        downloadProgress.push_back(progress);
    }
    void ShowMessage(const std::string& text, TMsgDlgType type) override {
        MsgDlg(text, type, mbOK);
    }
    bool Ask(TUpdateQuestion question, const std::string& text) override {
        questions.emplace_back(question, text);
        return answers.at(question);
    }
    std::optional<std::string> EnterSpecialAccessCode(const std::string& caption,
                                                      const std::string& prompt) override {
        return enterCode ? enterCode(caption, prompt) : std::nullopt;
    }
    void ProcessMessages() override {
        if (onProcessMessages) onProcessMessages();
    }

    TMemoLines cdConfMemo, downloadMemo, installMemo;
    // The memo each name reaches; a test may point several names at one memo.
    std::map<TMemoName, TMemoLines*> memos{{TMemoName::CDConf, &cdConfMemo},
                                           {TMemoName::Download, &downloadMemo},
                                           {TMemoName::Install, &installMemo}};
    TProgressPanel* progressPanel = nullptr;
    TStatusLabel* statusLabel = nullptr;
    std::vector<std::pair<TUpdateStatusKind, std::string>> statuses;
    std::vector<TDownloadProgress> downloadProgress;
    std::vector<std::pair<TUpdateQuestion, std::string>> questions;
    std::map<TUpdateQuestion, bool> answers{{TUpdateQuestion::OpenNotAZipFile, false},
                                            {TUpdateQuestion::IgnoreSiteLock, false},
                                            {TUpdateQuestion::AbortReleaseWalk, false},
                                            {TUpdateQuestion::InstallDatabaseChange, true},
                                            {TUpdateQuestion::ReturnToCaller, true}};
    // Types into the special access password's box; unset, the user cancels.
    std::function<std::optional<std::string>(const std::string& caption, const std::string& prompt)>
        enterCode;
    std::function<void()> onProcessMessages;
    // Sees each status as it comes, while the rest of the host is as it was then.
    std::function<void(TUpdateStatusKind, const std::string&)> onStatus;
};
