// The firewall settings frame: which copy of the transfer settings is in force, and an editor for
// each copy on its own page.
#pragma once

#include <string>

#include "CorForm.h"

class QStackedWidget;
class TRadioGroup;
class TfmTCPcfg;

class TfmProxyCfg : public TCorFormNoDB {
    Q_OBJECT
  public:
    explicit TfmProxyCfg(QWidget* owner = nullptr);

    void SetSinglePage(bool on);
    void SetIniAppSectionName(const std::string& name);
    virtual void LoadAll();
    virtual void SaveAll();

    bool UseLocal = false;

    TRadioGroup* rgSettingSource;
    QStackedWidget* pcSource;
    QWidget* tsShared;
    QWidget* tsLocal;
    TfmTCPcfg* SharedForm;
    TfmTCPcfg* LocalForm;

  private:
    void ShowSourcePage();
};
