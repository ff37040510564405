/*
 * Adds a protocol choice to the proxy settings dialog, once for the shared and once for the local
 * settings. Each side has a radio group, an editor and a protocol id; a click on the group updates
 * the id and switches the editor to that protocol's page. Showing the dialog loads both sides from
 * their INI files, and Save writes them back. The INI section name must therefore be set before
 * the dialog is shown, as ShowProtocolDialog does.
 */
#include "fProtocolCfg.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "CorButton.h"
#include "RadioGroup.h"
#include "fTCPcfg.h"
#include "oCorINI.h"

namespace {
// The protocols side by side, one row.
constexpr int kProtocolColumns = 4;
}  // namespace

bool ShowProtocolDialog(const TConnectionTarget& target) {
    TfmProtocolCfg dialog;
    dialog.SetIniAppSectionName("SoftwareUpdates");
    dialog.SetProtocols({tcpIETP, tcpFTP, tcpHTTP, tcpAPS});
    for (TfmTCPcfg* editor : {dialog.SharedForm, dialog.LocalForm}) editor->SetTestTarget(target);
    return dialog.exec() == mrOk;
}

TfmProtocolCfg::TfmProtocolCfg(QWidget* owner) : TfmProxyCfg(owner) {
    setObjectName("fmProtocolCfg");
    SetHelpContext(this, 1);
    // ReplaceProtocolGroup deletes the old group first, so both pointers must be null before its
    // first call.
    rgProtocolShared = nullptr;
    rgProtocolLocal = nullptr;
    ReplaceProtocolGroup(rgProtocolShared, tsShared, SharedForm, SharedProtocol);
    ReplaceProtocolGroup(rgProtocolLocal, tsLocal, LocalForm, LocalProtocol);
    SetSinglePage(true);

    btnSave = new TCorButton("Save", this, TCorButtonKind::pbkOK);
    btnSave->setObjectName("btnSave");
    btnSave->setDefault(true);
    btnCancel = new TCorButton("Cancel", this, TCorButtonKind::pbkCancel);
    btnCancel->setObjectName("btnCancel");
    SetCancelButton(btnCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    // Relies on the base dialog having a vertical box layout; the cast is not checked.
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    connect(btnSave, &TCorButton::Click, this, [this] { SaveAll(); });
}

// The groups take their captions when they are made, so a new list means new groups. A button's
// position is also its index in ProtocolNames, and the two must stay in step.
void TfmProtocolCfg::SetProtocols(const std::vector<int>& ids) {
    ProtocolNames.clear();
    for (int id : ids) ProtocolNames.append(QString::fromStdString(ProtocolIdToStr(id)));
    ReplaceProtocolGroup(rgProtocolShared, tsShared, SharedForm, SharedProtocol);
    ReplaceProtocolGroup(rgProtocolLocal, tsLocal, LocalForm, LocalProtocol);
}

void TfmProtocolCfg::ReplaceProtocolGroup(TRadioGroup*& group, QWidget* page, TfmTCPcfg* editor,
                                          int& protocol) {
    // Deleting the old group also removes its buttons from the page and drops its Click
    // connection.
    delete group;
    group = new TRadioGroup("Connect using Protocol:", ProtocolNames, page, kProtocolColumns);
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(0, group);
    // Made after its page's editor, it still comes first on the page for Tab, as it shows.
    QWidget* previous = rgSettingSource->findChildren<QRadioButton*>().constLast();
    // Chains the new buttons behind the last radio button of rgSettingSource, one after the other.
    for (QRadioButton* item : group->findChildren<QRadioButton*>()) {
        QWidget::setTabOrder(previous, item);
        previous = item;
    }
    // group refers to the member, which a later call changes; the handler needs the pointer of
    // this very group. protocol is captured by reference and must be a member of the dialog, so
    // that it outlives this call.
    TRadioGroup* created = group;
    connect(created, &TRadioGroup::Click, this, [this, created, editor, &protocol] {
        RunGuarded(this, [&] { ShowProtocolPage(created, editor, protocol); });
    });
}

void TfmProtocolCfg::showEvent(QShowEvent* event) {
    TfmProxyCfg::showEvent(event);
    // Exceptions are handled here because they must not pass through Qt's event delivery. The
    // closing is put off to the event loop, so the dialog is not rejected in the middle of its own
    // show event.
    try {
        if (LocalForm->sIniAppSectionName.empty() || SharedForm->sIniAppSectionName.empty())
            throw Exception("sIniAppSectionName not specified");
        LoadAll();
    } catch (const std::exception& e) {
        HandleApplicationException(this, e);
        // A dialog whose settings cannot be read does not stay open.
        QTimer::singleShot(0, this, &QDialog::reject);
    }
}

// FTP is the fallback both for an editor without an INI file and for a file without the entry.
int TfmProtocolCfg::ReadProtocol(const TfmTCPcfg* editor) {
    if (editor->sIniFile.empty()) return tcpFTP;
    return StrToProtocolId(
        ReadIniString(editor->sIniFile, editor->sIniAppSectionName, "Protocol", "FTP"));
}

void TfmProtocolCfg::LoadAll() {
    TfmProxyCfg::LoadAll();
    LocalProtocol = ReadProtocol(LocalForm);
    SharedProtocol = ReadProtocol(SharedForm);
    for (auto [group, protocol] :
         {std::pair{rgProtocolLocal, LocalProtocol}, std::pair{rgProtocolShared, SharedProtocol}}) {
        const int position =
            int(ProtocolNames.indexOf(QString::fromStdString(ProtocolIdToStr(protocol))));
        // A stored protocol that is not offered has index -1 and leaves the group's selection
        // alone.
        if (position >= 0) group->SetItemIndex(position);
    }
    // Brings the editors' pages in line with the groups once both selections are in place.
    ShowProtocolPage(rgProtocolLocal, LocalForm, LocalProtocol);
    ShowProtocolPage(rgProtocolShared, SharedForm, SharedProtocol);
}

// Without a valid selection, both the protocol id and the editor's pages stay as they are.
void TfmProtocolCfg::ShowProtocolPage(const TRadioGroup* group, TfmTCPcfg* editor, int& protocol) {
    const int position = group->ItemIndex();
    if (position < 0 || position >= ProtocolNames.size()) return;
    protocol = StrToProtocolId(ProtocolNames[position].toStdString());
    // SetPages takes a bit mask with one bit for each protocol id: id 2 gives 1 << 2 = 4, which
    // shows that page alone.
    editor->SetPages(1u << protocol);
}

// Writes the same section and key that ReadProtocol reads. An editor without an INI file is
// skipped, as it is when loading.
void TfmProtocolCfg::SaveAll() {
    TfmProxyCfg::SaveAll();
    for (auto [editor, protocol] :
         {std::pair{LocalForm, LocalProtocol}, std::pair{SharedForm, SharedProtocol}})
        if (!editor->sIniFile.empty())
            WriteIniString(editor->sIniFile, editor->sIniAppSectionName, "Protocol",
                           ProtocolIdToStr(protocol));
}
