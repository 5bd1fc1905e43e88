// The command table and the field table, and the buffers behind the fields.
#include "launcher/launcher.h"

// Ties text names to handler functions and to global buffers. Both tables end in a row of nulls,
// so they can be walked without a count. Three login fields point into loginState and the rest at
// arrays defined here, so text stored through a row is at once seen by code that uses the buffer
// directly.
LoginState loginState;
char newUser[18];
char newPassword[16];
char newHost[41];
char aliasFld[20];
char formName[36];
char reportName[31];
char reportFile[31];
char menuName[36];
char menuLetter[2];
char menuProg[129];
char nodeFld[130];
// Has no row in fieldTable, so no field name there leads to it.
char scriptPath[128];

// One row a line, as the tables are read.
// clang-format off
const CommandBinding commandTable[] = {
    {"tvmQuil", runQuillet},
    {"tvmForms", showFormsMenu},
    {"tvmDos", runShell},
    {"tvmRFX", runForm},
    {"tvmDFX", runBrisel},
    {"tvmMenu", runCarteo},
    {"tvmReport", runScrivo},
    {"tvmScrivex", runReport},
    {"tvmRelog", relogin},
    {"tvmZot", runExport},
    {"tvmZin", runImport},
    {"tvmAbout", showAbout},
    {"tvmQuit", confirmQuit},
    {"tvmAdd", addUserProgram},
    {"tvmUser", runUserProgram},
    {"tvmNetAlias", addNetAlias},
    {nullptr, nullptr},
};

// Sizes come from sizeof on the buffer itself, so resizing an array also corrects its row:
// menuLetter gives 2, nodeFld 130. A buffer turned into a pointer would give the pointer's size
// instead.
const FieldBinding fieldTable[] = {
    {"aliasFld", aliasFld, sizeof aliasFld},
    {"fldUserName", loginState.user, sizeof loginState.user},
    {"fldPassword", loginState.password, sizeof loginState.password},
    {"fldHostStr", loginState.host, sizeof loginState.host},
    {"fldFormName", formName, sizeof formName},
    {"fldNewUser", newUser, sizeof newUser},
    {"fldNewPass", newPassword, sizeof newPassword},
    {"fldNewHost", newHost, sizeof newHost},
    {"fldRptName", reportName, sizeof reportName},
    {"fldRptFile", reportFile, sizeof reportFile},
    {"fldMenuName", menuName, sizeof menuName},
    {"fldMenuLetter", menuLetter, sizeof menuLetter},
    {"fldMenuProg", menuProg, sizeof menuProg},
    {"nodeFld", nodeFld, sizeof nodeFld},
    {nullptr, nullptr, 0},
};
// clang-format on
