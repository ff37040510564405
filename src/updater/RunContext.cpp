#include "RunContext.h"

#include "RzCsIntf.h"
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
