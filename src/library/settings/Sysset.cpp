#include "Sysset.h"

#include "FormatSettings.h"
#include "RzCsIntf.h"

void SetSystem(bool checkDateFormat) {
    CodeSiteLog().EnterMethod("SetSystem");
    FormatSettings = BritishFormatSettings();
    CodeSiteLog().ExitMethod("SetSystem");
}
