// Stand-ins for the user and the log destinations: they record what the core shows and logs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CorvDlg.h"
#include "CorvDlgCore.h"
#include "RzCsIntf.h"
#include "UIHooks.h"

// Installed as the process-wide logger while it lives.
class RecordingLogger : public TCodeSiteLogger {
  public:
    RecordingLogger() { InstallCodeSiteLogger(this); }
    ~RecordingLogger() override { InstallCodeSiteLogger(nullptr); }

    void Send(const std::string& message) override { entries.push_back("msg: " + message); }
    void SendError(const std::string& message) override { entries.push_back("error: " + message); }
    void SendWarning(const std::string& message) override {
        entries.push_back("warning: " + message);
    }
    void SendValue(const std::string& name, const std::string& value) override {
        entries.push_back("value: " + name + " = '" + value + "'");
    }
    void SendInteger(const std::string& name, int64_t value) override {
        entries.push_back("int: " + name + " = " + std::to_string(value));
    }
    void SendException(const std::string& title, const std::exception& e) override {
        entries.push_back("exception: " + title + ": " + e.what());
    }
    void EnterMethod(const std::string& name) override { entries.push_back("enter: " + name); }
    void ExitMethod(const std::string& name) override { entries.push_back("exit: " + name); }
    // "object: title: name = 'value', ..." with the published properties.
    void Send(const std::string& title, const TObject* component) override {
        std::string entry = "object: " + title + ":";
        if (auto* properties = dynamic_cast<const TPublishedProperties*>(component))
            for (const auto& [name, value] : properties->PublishedProperties())
                entry += " " + name + " = '" + value + "'";
        entries.push_back(entry);
    }

    // Every entry, one a line.
    std::string Text() const {
        std::string text;
        for (const std::string& entry : entries) text += entry + "\n";
        return text;
    }

    std::vector<std::string> entries;
};

// Installed as the message presenter while it lives, the one before it coming back after;
// answers every message with `reply`, or with what `answer` says of its text when set.
class RecordingPresenter : public TMessagePresenter {
  public:
    explicit RecordingPresenter(int answer = mrOk) : previous_(MessagePresenter()) {
        reply.modalResult = answer;
        SetMessagePresenter(this);
    }
    ~RecordingPresenter() override { SetMessagePresenter(previous_); }

    TMessageReply ShowMessage(const TMessageRequest& request) override {
        shown.push_back(request.shownText);
        requests.push_back(request);
        if (answer) reply.modalResult = answer(request.shownText);
        return reply;
    }

    // The texts as the dialog shows them first: lines joined by CR LF, details left out.
    std::vector<std::string> shown;
    std::vector<TMessageRequest> requests;
    TMessageReply reply;
    std::function<int(const std::string& text)> answer;

  private:
    TMessagePresenter* previous_;
};

// A progress panel that keeps its state and records every step.
class RecordingProgressPanel : public TProgressPanel {
  public:
    int Steps() const override { return steps; }
    void SetSteps(int n) override { steps = n < 1 ? 1 : n; }
    int Position() const override { return position; }
    void StepBy(int n) override {
        position += n;
        stepsTaken.push_back(n);
    }
    void SetPosition(int n) override { position = n; }
    void Reset() override { position = 0; }
    bool Visible() const override { return visible; }
    void SetVisible(bool value) override { visible = value; }
    void SetInitialText(const std::string& text) override { initialText = text; }

    int steps = 1, position = 0;
    bool visible = false;
    std::string initialText;
    std::vector<int> stepsTaken;
};
