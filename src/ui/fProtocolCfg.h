// The firewall settings dialog: for each copy of the transfer settings the protocol of the
// software updates and that protocol's proxy settings.
#pragma once

#include <QStringList>
#include <vector>

#include "ConnectionTest.h"
#include "fProxyCfg.h"
#include "uTCPSettings.h"

class TCorButton;

// Shows the dialog modally; true when it was closed with Save. Both editors' "Test connection"
// fetch target (the current site's "update.zip"); without one the buttons stay disabled.
bool ShowProtocolDialog(const TConnectionTarget& target = {});

class TfmProtocolCfg : public TfmProxyCfg {
    Q_OBJECT
  public:
    explicit TfmProtocolCfg(QWidget* owner = nullptr);

    // The protocols offered, in order, by their settings ids.
    void SetProtocols(const std::vector<int>& ids);
    void LoadAll() override;
    void SaveAll() override;

    QStringList ProtocolNames;
    int LocalProtocol = tcpFTP;
    int SharedProtocol = tcpFTP;

    TRadioGroup* rgProtocolShared;
    TRadioGroup* rgProtocolLocal;
    TCorButton* btnSave;
    TCorButton* btnCancel;

  protected:
    // Loads both files each time the dialog shows; settings that cannot be read close it again.
    void showEvent(QShowEvent* event) override;

  private:
    // Replaces the protocol group above the editor of a page with one listing ProtocolNames.
    void ReplaceProtocolGroup(TRadioGroup*& group, QWidget* page, TfmTCPcfg* editor, int& protocol);
    void ShowProtocolPage(const TRadioGroup* group, TfmTCPcfg* editor, int& protocol);
    // "Protocol" of the editor's file; FTP when there is no file.
    static int ReadProtocol(const TfmTCPcfg* editor);
};
