#include "fProxyCfg.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "RadioGroup.h"
#include "fTCPcfg.h"
#include "oCorINI.h"
#include "uFileLib.h"

namespace {

// "Shared" and "Local" side by side in a row of four columns.
constexpr int kSettingSourceColumns = 4;

// An editor filling its page; it keeps to the file it is given and never falls back to the
// shared one.
TfmTCPcfg* NewEmbeddedEditor(QWidget* page, bool isLocal) {
    auto* editor = new TfmTCPcfg(page);
    editor->CreateEmbedded(page);
    editor->IsLocal = isLocal;
    editor->FallBackToExeFolder = false;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    return editor;
}

}  // namespace

TfmProxyCfg::TfmProxyCfg(QWidget* owner) : TCorFormNoDB(owner) {
    setObjectName("fmProxyCfg");
    setWindowTitle("Firewall settings");
    rgSettingSource =
        new TRadioGroup("Setting Source", {"Shared", "Local"}, this, kSettingSourceColumns);
    pcSource = new QStackedWidget(this);
    tsShared = new QWidget;
    tsLocal = new QWidget;
    pcSource->addWidget(tsShared);
    pcSource->addWidget(tsLocal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgSettingSource);
    layout->addWidget(pcSource, 1);
    LocalForm = NewEmbeddedEditor(tsLocal, true);
    SharedForm = NewEmbeddedEditor(tsShared, false);
    connect(rgSettingSource, &TRadioGroup::Click, this, [this] {
        UseLocal = rgSettingSource->ItemIndex() == 1;
        ShowSourcePage();
    });
}

void TfmProxyCfg::SetSinglePage(bool on) {
    LocalForm->SetSinglePage(on);
    SharedForm->SetSinglePage(on);
}

void TfmProxyCfg::SetIniAppSectionName(const std::string& name) {
    LocalForm->sIniAppSectionName = name;
    SharedForm->sIniAppSectionName = name;
}

void TfmProxyCfg::LoadAll() {
    LocalForm->Prepare(false);
    SharedForm->Prepare(false);
    const std::string& localFile = LocalForm->sIniFile;
    UseLocal = !localFile.empty() &&
               ReadIniBool(localFile, "Options", "UseLocalSettings", FileExists(localFile));
    rgSettingSource->SetItemIndex(UseLocal ? 1 : 0);
    ShowSourcePage();
}

void TfmProxyCfg::SaveAll() {
    if (!LocalForm->sIniFile.empty())
        WriteIniBool(LocalForm->sIniFile, "Options", "UseLocalSettings", UseLocal);
    LocalForm->SaveControls();
    SharedForm->SaveControls();
}

void TfmProxyCfg::ShowSourcePage() {
    pcSource->setCurrentWidget(UseLocal ? tsLocal : tsShared);
}
