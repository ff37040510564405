// Parameter lookup: a named parameter from the program's command line (switches /NAME and
// /NAME:VALUE) or from the PARAMS file that the calling product names with /PARAMS:path.
// Every lookup answers "*" for a parameter given nowhere and "" for one given without a value.
#pragma once

#include <string>

// The command line alone: "*" when no argument names the switch, "" when it is given bare, else
// everything after "/NAME:". Names ignore case; /QUIET does not name Q.
std::string GetCmdLineParam(const std::string& name);
// The PARAMS file first (section "Params" unless named), then the command line; answers from an
// existing PARAMS file are cached for the life of the process.
std::string GetParam(const std::string& ident, const std::string& section = "Params");

// While set (it is at start), the first missing PARAMS file is shown in a message box, which
// clears it; later misses are only logged. The program's entry clears it before the wizard.
void SetParamsFileWarning(bool warn);
bool ParamsFileWarning();
// Frees the answer cache (program end; the next lookup starts an empty one).
void FreeParamCache();
