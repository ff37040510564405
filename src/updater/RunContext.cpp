#include "RunContext.h"

#include "RzCsIntf.h"
#include "dUpdateFiles.h"
#include "uFileTransfer.h"

TUserChannel::TUserChannel(TUpdateHost& host, TCorStringList& errorList)
    : CDConfMemo(host.Memo(TMemoName::CDConf)),
      DownloadMemo(host.Memo(TMemoName::Download)),
      InstallMemo(host.Memo(TMemoName::Install)),
      ProgressPanel(host.ProgressPanel()),
      StatusLabel(host.StatusLabel()),
      host_(host),
      errorList_(errorList) {}

void TUserChannel::ShowMsg(const std::string& text, TMsgDlgType type) {
    host_.ShowMessage(text, type);
    if (type == TMsgDlgType::mtError)
        CodeSiteLog().SendError(text);
    else
        CodeSiteLog().Send(text);
}

void TUserChannel::AddMsg(TMemoLines* memo, const std::string& text) {
    if (memo) memo->Add(text);
    CodeSiteLog().Send(text);
}

void TUserChannel::AddError(TMemoLines* memo, const std::string& text) {
    errorList_.Add(text);
    AddMsg(memo, text);
}

void TUserChannel::AppendMsg(TMemoLines* memo, const std::string& text) {
    if (memo) memo->CompleteLast(text);
    CodeSiteLog().Send(text);
}

void TUserChannel::AppendError(TMemoLines* memo, const std::string& text) {
    AppendMsg(memo, text);
    if (memo && !memo->Lines().empty() && errorList_.Count() > 0)
        errorList_.Add(memo->Lines().back());
}

void TUserChannel::OfferToOpenAsWebPage(const std::string& subject, const std::string& path) {
    if (Ask(TUpdateQuestion::OpenNotAZipFile,
            subject + " is not a PK zip file.\rThis could be a HTML response from a Proxy " +
                "server.\rDo you want to open this file?"))
        OpenAsHtml(path);
}

void TUserChannel::TransferStatus(TUpdateStatusKind kind, uFileTransfer::TCorFileTransfer& transfer,
                                  const std::string& subject) {
    std::string text = transfer.GetStatusText();
    if (transfer.GetStatus() != uTransferProtocol::ftsDisconnected)
        text += " " + transfer.GetTransferRateText();
    Status(kind, subject.empty() ? text : subject + ": " + text);
}

TRunContext::TRunContext(std::string exePath, TUpdateHost& host)
    : ExePath(std::move(exePath)), User(host, State.ErrorList) {
    for (const char* library : {"CorD2006.bpl", "ACE32.DLL"}) Params.SharedLibraries.Add(library);
    for (const char* program : {"qlUpdt.exe", "qlUpdate.exe", "CSDispatcher.exe", "vkRepSrv.exe"})
        Params.OwnExecutables.Add(program);
}

// The transfer facade goes before the product INI.
TRunContext::~TRunContext() {
    FileTransfer.reset();
    ProductIni.reset();
}

void ForEachSelectedChunk(TReleaseInfo& release, const TWizardChoices& choices, TUserChannel& user,
                          const TChunkVisit& visit,
                          const std::function<void(const TRelData&)>& passing) {
    const int selectedCount = release.CountSelected();
    int j = 0;
    for (int i = 0; i < release.Count() && !choices.Cancelled; ++i) {
        TRelData& chunk = *release.chunkRelData(i);
        if (passing) passing(chunk);
        if (!chunk.Selected) continue;
        visit(chunk, ++j, selectedCount);
        user.ProcessMessages();
    }
}
